% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function db = brivel_psnr(reference, picture, peak)
%BRIVEL_PSNR Peak signal-to-noise ratio of a picture against a reference, in dB.
%   DB = BRIVEL_PSNR(REFERENCE, PICTURE) is 10 log10(PEAK^2 / mean((PICTURE - REFERENCE)(:).^2)),
%   PEAK 1 when REFERENCE lies within [0, 1], 255 within [0, 255], else its range; Inf for
%   equal pictures. DB = BRIVEL_PSNR(REFERENCE, PICTURE, PEAK) names the peak. Python's
%   brivel.psnr is the same.
%
%   Example:
%     brivel_psnr([0 1], [0 0.9])   % 23.01
%
%   See also brivel_denoise, brivel_approximate.
if ~isequal(size(reference), size(picture))
  error('brivel_psnr: REFERENCE and PICTURE differ in size');
end
reference = double(reference);
if nargin < 3
  low = min(reference(:));
  high = max(reference(:));
  if low >= 0 && high <= 1
    peak = 1;
  elseif low >= 0 && high <= 255
    peak = 255;
  else
    peak = high - low;
  end
end
err = mean((double(picture(:)) - reference(:)) .^ 2);
db = 10 * log10(peak ^ 2 / err);
end

%!assert (brivel_psnr ([0 1], [0 0.9]), 10 * log10 (1 / 0.005), 1e-12)
%!assert (brivel_psnr ([0 200], [0 200]), Inf)
