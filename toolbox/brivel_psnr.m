% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function db = brivel_psnr(reference, picture, peak)
%BRIVEL_PSNR Peak signal-to-noise ratio of a picture against a reference, in dB.
%   DB = BRIVEL_PSNR(REFERENCE, PICTURE) is 20 log10(PEAK) - 10 log10(E), E the mean of
%   (PICTURE - REFERENCE).^2 over every value: Inf for equal pictures, -Inf where E is
%   infinite, NaN where a value is NaN. PEAK is 1 when REFERENCE lies within [0, 1], 255
%   within [0, 255], else its range (max - min, NaN ignored), which must then be above 0.
%   DB = BRIVEL_PSNR(REFERENCE, PICTURE, PEAK) names the peak, a real number > 0. The
%   pictures are real, of the same size and not empty. Python's brivel.psnr is the same.
%
%   Example:
%     brivel_psnr([0 1], [0 0.9])   % 23.01
%
%   See also brivel_denoise, brivel_approximate.
if nargin < 2
  error('brivel_psnr: give REFERENCE and PICTURE');
end
if ~(isnumeric(reference) || islogical(reference)) || ~(isnumeric(picture) || islogical(picture)) ...
    || ~isreal(reference) || ~isreal(picture)
  error('brivel_psnr: REFERENCE and PICTURE must be real numeric arrays');
end
if ~isequal(size(reference), size(picture))
  error('brivel_psnr: REFERENCE and PICTURE differ in size');
end
if isempty(reference)
  error('brivel_psnr: REFERENCE and PICTURE are empty');
end
reference = double(full(reference));
if nargin > 2
  peak = brivel_peak('brivel_psnr', reference, peak);
end
err = mean((double(full(picture(:))) - reference(:)) .^ 2);
if err == 0
  db = Inf;
  return
end
if nargin < 3
  peak = brivel_peak('brivel_psnr', reference);
end
db = 20 * log10(peak) - 10 * log10(err);
end

%!assert (brivel_psnr ([0 1], [0 0.9]), 20 * log10 (1) - 10 * log10 (0.005), 1e-12)
%!assert (brivel_psnr ([0 200], [0 200]), Inf)
%!assert (brivel_psnr ([300 300], [300 300]), Inf)
%!assert (brivel_psnr ([0 1], [0 Inf]), -Inf)
%!assert (brivel_psnr ([0 2], [0 1], 1e200), 20 * log10 (1e200) - 10 * log10 (0.5), 1e-12)
%!error <REFERENCE and PICTURE are empty> brivel_psnr ([], [])
%!error <must be real> brivel_psnr ([1 2], [1 2i])
%!error <PEAK must be a real number . 0> brivel_psnr ([1 2], [1 2], 0)
%!error <range of REFERENCE is 0> brivel_psnr ([300 300], [300 301])
