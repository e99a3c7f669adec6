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
%   PICTURE is H-by-W (gray) or H-by-W-by-C (each channel on its own), double or any
%   numeric class (taken as its values: uint8 stays 0..255), at least n by n, without NaN
%   or Inf and no value beyond sqrt(realmax) / (2 n) in size (1.7e153 for n = 8). SIGMA >= 0;
%   'threshold' finite. The work runs in the module Brivel_Denoise_Picture, on its threads, in bands
%   of the picture. The defaults gave the best mean PSNR gain on the sample photographs of
%   scikit-image at SIGMA = 10, 20, 30. Python's brivel.denoise has the same defaults and
%   gives the same picture, bit for bit.
%
%   Example:
%     clean = brivel_test_image(256);
%     noisy = clean + 20 * randn(256);
%     out = brivel_denoise(noisy, 20);
%     [brivel_psnr(clean, noisy), brivel_psnr(clean, out)]
%
%   See also Brivel_Denoise_Picture, brivel_approximate, brivel_psnr.
if nargin < 2
  error('brivel_denoise: give PICTURE and SIGMA, the standard deviation of the noise');
end
options = struct('n', 8, 'step', 1, 'directions', 8, 'threshold', 3.3, 'rule', 'hard', ...
                 'k', 8, 'level', Inf, 'exempt', 1);
options = brivel_options(options, varargin, 'brivel_denoise');
caller = 'brivel_denoise';
n = brivel_check(caller, '''n''', options.n, 'positive');
picture = brivel_check(caller, 'PICTURE', picture, 'picture', n);
sigma = brivel_check(caller, 'SIGMA', sigma, 'number');
step = brivel_check(caller, '''step''', options.step, 'positive', n);
directions = brivel_check(caller, '''directions''', options.directions, 'positive');
threshold = brivel_check(caller, '''threshold''', options.threshold, 'finite');
k = brivel_check(caller, '''k''', options.k, 'whole');
level = brivel_check(caller, '''level''', options.level, 'level');
exempt = brivel_check(caller, '''exempt''', options.exempt, 'whole');
rules = struct('hard', 3, 'soft', 4);
if ~ischar(options.rule) || size(options.rule, 1) ~= 1 || ~isfield(rules, options.rule)
  error('brivel_denoise: ''rule'' must be ''hard'' or ''soft''');
end
T = brivel_direction_table(n, directions);
out = zeros(size(picture));
for c = 1:size(picture, 3)
  out(:, :, c) = Brivel_Denoise_Picture(picture(:, :, c), T, step, k, level, rules.(options.rule), ...
                                threshold * sigma, exempt);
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
%!error <SIGMA must be a number .= 0> brivel_denoise (ones (8), -1)
%!error <SIGMA must be a real number> brivel_denoise (ones (8), 'a')
%!error <'rule' must be> brivel_denoise (ones (8), 1, 'rule', 'median')
%!error <unknown option 'stpe'> brivel_denoise (ones (8), 1, 'stpe', 2)
%!error <give PICTURE and SIGMA> brivel_denoise (ones (8))
%!error <'step' must be a whole number from 1 to 8; got 9> brivel_denoise (ones (8), 1, 'step', 9)
%!error <'threshold' must be a finite number .= 0> brivel_denoise (ones (8), 0, 'threshold', Inf)
%!error <value too large to transform> brivel_denoise (1e308 * ones (8), 1)
%!error <PICTURE must be a full real> brivel_denoise (sparse (ones (8)), 1)
%!error <smaller than a patch> brivel_denoise (ones (8), 1, 'n', 3000)
