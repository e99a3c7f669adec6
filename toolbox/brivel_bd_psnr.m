% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function db = brivel_bd_psnr(rate_a, psnr_a, rate_b, psnr_b, rate_range)
%BRIVEL_BD_PSNR Bjontegaard's delta PSNR of curve B against curve A, in dB.
%   DB = BRIVEL_BD_PSNR(RATE_A, PSNR_A, RATE_B, PSNR_B) is B's mean PSNR less A's at equal
%   rate, over the range of log rates both curves cover, each curve's PSNR interpolated by
%   pchip in the log rate and integrated exactly. DB = BRIVEL_BD_PSNR(..., RATE_RANGE)
%   limits the range to the rates of RATE_RANGE = [LOW HIGH] as well (finite and > 0,
%   LOW < HIGH). Each curve is a vector of two points or more. Python's brivel.bd_psnr
%   gives the same figure.
%
%   Example:
%     brivel_bd_psnr([1 2 4], [30 33 36], [1 2 4], [30.5 33.5 36.5])   % 0.5
%
%   See also brivel_bd_rate, brivel_rd_curve.
caller = 'brivel_bd_psnr';
if nargin < 4
  error('brivel_bd_psnr: give RATE_A, PSNR_A, RATE_B and PSNR_B');
end
[ra, pa] = brivel_curve_pair(caller, rate_a, psnr_a, {'RATE_A', 'PSNR_A'});
[rb, pb] = brivel_curve_pair(caller, rate_b, psnr_b, {'RATE_B', 'PSNR_B'});
if ra(1) <= 0 || rb(1) <= 0
  error('brivel_bd_psnr: rates must be > 0');
end
la = log(ra);
lb = log(rb);
low = max(la(1), lb(1));
high = min(la(end), lb(end));
if nargin > 4
  % Rates are compared in logs: a bound of 0 or below has none.
  if ~isnumeric(rate_range) || ~isreal(rate_range) || issparse(rate_range) || ...
      numel(rate_range) ~= 2 || any(~(isfinite(rate_range(:)) & rate_range(:) > 0)) || ...
      ~(rate_range(1) < rate_range(2))
    error('brivel_bd_psnr: RATE_RANGE must be [LOW HIGH], finite rates > 0, with LOW < HIGH');
  end
  low = max(low, log(double(rate_range(1))));
  high = min(high, log(double(rate_range(2))));
end
if ~(high > low)
  error('brivel_bd_psnr: the curves share no range of rates');
end
db = brivel_pchip_mean(lb, pb, low, high) - brivel_pchip_mean(la, pa, low, high);
end

%!assert (brivel_bd_psnr ([1 2 4], [30 33 36], [1 2 4], [30.5 33.5 36.5]), 0.5, 1e-12)
%!error <brivel_bd_psnr: the curves share no range of rates> brivel_bd_psnr ([1 2], [30 31], [3 4], [30 31])
%!test
%! ## The curves differ below a rate of 2 only: within [4 8] they are one curve.
%! r = [1 2 4 8];
%! assert (brivel_bd_psnr (r, [30 33 36 39], r, [28 33 36 39], [4 8]), 0, 1e-12);
%! assert (brivel_bd_psnr (r, [30 33 36 39], r, [28 33 36 39]) < -0.2);
%!error <brivel_bd_psnr: RATE_RANGE must be \[LOW HIGH\], finite rates . 0, with LOW < HIGH> brivel_bd_psnr ([1 2], [30 31], [1 2], [30 31], [0 2])
%!error <brivel_bd_psnr: RATE_RANGE must be> brivel_bd_psnr ([1 2], [30 31], [1 2], [30 31], [1 NaN])
%!error <brivel_bd_psnr: RATE_RANGE must be> brivel_bd_psnr ([1 2], [30 31], [1 2], [30 31], [1 Inf])
%!error <brivel_bd_psnr: RATE_RANGE must be> brivel_bd_psnr ([1 2], [30 31], [1 2], [30 31], [2 1])
%!error <brivel_bd_psnr: RATE_RANGE must be> brivel_bd_psnr ([1 2], [30 31], [1 2], [30 31], 'ab')
%!error <brivel_bd_psnr: RATE_B and PSNR_B must be vectors> brivel_bd_psnr ([1 2], [30 31], [1 2; 3 4], [30 31; 32 33])
