% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function peak = brivel_peak(caller, reference, peak)
%BRIVEL_PEAK The peak of a PSNR or an SSIM (for the helpers' use).
%   PEAK = BRIVEL_PEAK(CALLER, REFERENCE) is 1 when REFERENCE lies within [0, 1], 255 within
%   [0, 255], else its range (max - min, NaN ignored), which must then be above 0.
%   PEAK = BRIVEL_PEAK(CALLER, REFERENCE, PEAK) checks a given one: a real number > 0.
%
%   See also brivel_psnr, brivel_ssim.
if nargin > 2
  if ~isnumeric(peak) || ~isreal(peak) || ~isscalar(peak) || ~(peak > 0)
    error('%s: PEAK must be a real number > 0', caller);
  end
  peak = double(peak);
  return
end
low = min(reference(:));
high = max(reference(:));
if low >= 0 && high <= 1
  peak = 1;
elseif low >= 0 && high <= 255
  peak = 255;
else
  peak = high - low;
  if ~(peak > 0)
    error('%s: the range of REFERENCE is %g (outside [0, 255]): give PEAK', caller, peak);
  end
end
end

%!assert (brivel_peak ('f', [0 0.5]), 1)
%!assert (brivel_peak ('f', [0 200]), 255)
%!assert (brivel_peak ('f', [-10 1000]), 1010)
%!assert (brivel_peak ('f', [0 1], 7), 7)
%!error <f: PEAK must be a real number > brivel_peak ('f', [0 1], 0)
%!error <give PEAK> brivel_peak ('f', [300 300])
