% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function out = brivel_denoise(picture, sigma, varargin)
%BRIVEL_DENOISE Denoise a picture by thresholding direction-adaptive Haar coefficients.
%   OUT = BRIVEL_DENOISE(PICTURE, SIGMA) removes white noise of standard deviation SIGMA:
%   every 8-by-8 patch at every position is read along the direction Pick_Dir picks for it
%   on the noisy picture, transformed, its coefficients hard-thresholded at 3.3 SIGMA (the
%   transform is orthonormal, so the noise keeps its SIGMA in every coefficient; the first
%   coefficient, which carries the patch's mean, is left as it is), transformed back, and
%   the overlapping patches are averaged back (cycle spinning).
%   OUT = BRIVEL_DENOISE(PICTURE, SIGMA, NAME, VALUE, ...) with options:
%     'n'          patch side (8)             'step'       1 .. n (1: every position)
%     'directions' directions tried (8)       'threshold'  in units of SIGMA (3.3)
%     'rule'       'hard' or 'soft'           'k'          Pick_Dir's kept count (8)
%     'level'      Haar levels (Inf: full)    'exempt'     leading coefficients kept (1)
%
%   PICTURE is H-by-W (gray) or H-by-W-by-C (each channel on its own), at least n by n,
%   without NaN or Inf. The work runs in the module Brivel_Denoise, on its threads, in bands
%   of the picture. The defaults gave the best mean PSNR gain on the sample photographs of
%   scikit-image at SIGMA = 10, 20, 30; Python's brivel.denoise has the same defaults.
%
%   Example:
%     clean = brivel_test_image(256);
%     noisy = clean + 20 * randn(256);
%     out = brivel_denoise(noisy, 20);
%     [brivel_psnr(clean, noisy), brivel_psnr(clean, out)]
%
%   See also Brivel_Denoise, brivel_approximate, brivel_psnr.
options = struct('n', 8, 'step', 1, 'directions', 8, 'threshold', 3.3, 'rule', 'hard', ...
                 'k', 8, 'level', Inf, 'exempt', 1);
options = brivel_options(options, varargin, 'brivel_denoise');
if ~isnumeric(picture) || ~isreal(picture) || ndims(picture) > 3
  error('brivel_denoise: PICTURE must be a real H-by-W or H-by-W-by-C array');
end
if ~isscalar(sigma) || ~isreal(sigma) || isnan(sigma) || sigma < 0
  error('brivel_denoise: SIGMA must be a real number >= 0');
end
rules = struct('hard', 3, 'soft', 4);
if ~ischar(options.rule) || ~isfield(rules, options.rule)
  error('brivel_denoise: rule must be ''hard'' or ''soft''');
end
T = brivel_direction_table(options.n, options.directions);
out = zeros(size(picture));
for c = 1:size(picture, 3)
  out(:, :, c) = Brivel_Denoise(double(picture(:, :, c)), T, options.step, options.k, ...
                                options.level, rules.(options.rule), ...
                                options.threshold * sigma, options.exempt);
end
end

%!test
%! randn ("state", 2);
%! clean = brivel_test_image (96);
%! noisy = clean + 20 * randn (96);
%! out = brivel_denoise (noisy, 20);
%! assert (brivel_psnr (clean, out) > brivel_psnr (clean, noisy) + 6);
%! assert (brivel_denoise (noisy, 0), noisy, 1e-9);   # a threshold of 0 keeps everything
%! rgb = cat (3, noisy, noisy', fliplr (noisy));
%! both = brivel_denoise (rgb, 20, 'step', 4, 'rule', 'soft', 'threshold', 1.5);
%! assert (size (both), [96 96 3]);
%! assert (both(:, :, 2), brivel_denoise (noisy', 20, 'step', 4, 'rule', 'soft', 'threshold', 1.5));
%!error <SIGMA must be a real number> brivel_denoise (ones (8), -1)
%!error <rule must be> brivel_denoise (ones (8), 1, 'rule', 'median')
%!error <unknown option 'stpe'> brivel_denoise (ones (8), 1, 'stpe', 2)
