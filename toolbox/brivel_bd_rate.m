% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function percent = brivel_bd_rate(rate_a, psnr_a, rate_b, psnr_b, psnr_range)
%BRIVEL_BD_RATE Bjontegaard's delta rate of curve B against curve A, in percent.
%   P = BRIVEL_BD_RATE(RATE_A, PSNR_A, RATE_B, PSNR_B) is how much more rate B needs than A
%   at equal PSNR, on average over the PSNR range both curves cover (negative: B needs
%   less). Each curve's log rate is interpolated as a function of PSNR by the shape-
%   preserving piecewise cubic (pchip), the form of video coding's common test conditions,
%   and integrated exactly; P = 100 (exp(mean difference) - 1).
%   P = BRIVEL_BD_RATE(..., PSNR_RANGE) limits the range to the PSNRs of PSNR_RANGE =
%   [LOW HIGH] as well (finite, LOW < HIGH). Each curve is a vector of two points or more.
%   Python's brivel.bd_rate gives the same figure.
%
%   Example:
%     brivel_bd_rate([1 2 4], [30 33 36], [0.9 1.8 3.6], [30 33 36])   % -10
%
%   See also brivel_bd_psnr, brivel_rd_curve.
caller = 'brivel_bd_rate';
if nargin < 4
  error('brivel_bd_rate: give RATE_A, PSNR_A, RATE_B and PSNR_B');
end
[pa, ra] = brivel_curve_pair(caller, psnr_a, rate_a, {'PSNR_A', 'RATE_A'});
[pb, rb] = brivel_curve_pair(caller, psnr_b, rate_b, {'PSNR_B', 'RATE_B'});
if any(ra <= 0) || any(rb <= 0)
  error('brivel_bd_rate: rates must be > 0');
end
low = max(pa(1), pb(1));
high = min(pa(end), pb(end));
if nargin > 4
  if ~isnumeric(psnr_range) || ~isreal(psnr_range) || issparse(psnr_range) || ...
      numel(psnr_range) ~= 2 || any(~isfinite(psnr_range(:))) || ~(psnr_range(1) < psnr_range(2))
    error('brivel_bd_rate: PSNR_RANGE must be [LOW HIGH], finite, with LOW < HIGH');
  end
  low = max(low, double(psnr_range(1)));
  high = min(high, double(psnr_range(2)));
end
if ~(high > low)
  error('brivel_bd_rate: the curves share no range of PSNR');
end
mean = brivel_pchip_mean(pb, log(rb), low, high) - brivel_pchip_mean(pa, log(ra), low, high);
percent = (exp(mean) - 1) * 100;
end

%!assert (brivel_bd_rate ([1 2 4], [30 33 36], [0.9 1.8 3.6], [30 33 36]), -10, 1e-12)
%!assert (brivel_bd_rate ([4 1 2], [36 30 33], [1 2 4], [30 33 36]), 0, 1e-12)
%!error <brivel_bd_rate: the curves share no range of PSNR> brivel_bd_rate ([1 2], [30 31], [1 2], [32 33])
%!error <brivel_bd_rate: rates must be> brivel_bd_rate ([0 2], [30 31], [1 2], [30 31])
%!test
%! ## The curves differ below 33 dB only: within [36 39] they are one curve.
%! p = [30 33 36 39];
%! assert (brivel_bd_rate ([1 2 4 8], p, [0.5 2 4 8], p, [36 39]), 0, 1e-12);
%! assert (brivel_bd_rate ([1 2 4 8], p, [0.5 2 4 8], p) < -5);
%!error <brivel_bd_rate: PSNR_RANGE must be \[LOW HIGH\], finite, with LOW < HIGH> brivel_bd_rate ([1 2], [30 31], [1 2], [30 31], [NaN 31])
%!error <brivel_bd_rate: PSNR_RANGE must be> brivel_bd_rate ([1 2], [30 31], [1 2], [30 31], 'ab')
%!error <brivel_bd_rate: PSNR_RANGE must be> brivel_bd_rate ([1 2], [30 31], [1 2], [30 31], [])
%!error <brivel_bd_rate: PSNR_RANGE must be> brivel_bd_rate ([1 2], [30 31], [1 2], [30 31], [31 30])
%!error <brivel_bd_rate: PSNR_A and RATE_A must be vectors, not matrices> brivel_bd_rate ([1 2; 3 4], [30 31; 32 33], [1 2], [30 31])
