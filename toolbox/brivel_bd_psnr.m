% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function db = brivel_bd_psnr(rate_a, psnr_a, rate_b, psnr_b, rate_range)
%BRIVEL_BD_PSNR Bjontegaard's delta PSNR of curve B against curve A, in dB.
%   DB = BRIVEL_BD_PSNR(RATE_A, PSNR_A, RATE_B, PSNR_B) is B's mean PSNR less A's at equal
%   rate, over the range of log rates both curves cover, each curve's PSNR interpolated by
%   pchip in the log rate and integrated exactly. DB = BRIVEL_BD_PSNR(..., [LOW HIGH])
%   limits the range to these rates as well. Python's brivel.bd_psnr gives the same figure.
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
  low = max(low, log(rate_range(1)));
  high = min(high, log(rate_range(end)));
end
if ~(high > low)
  error('brivel_bd_psnr: the curves share no range of rates');
end
db = brivel_pchip_mean(lb, pb, low, high) - brivel_pchip_mean(la, pa, low, high);
end

%!assert (brivel_bd_psnr ([1 2 4], [30 33 36], [1 2 4], [30.5 33.5 36.5]), 0.5, 1e-12)
%!error <brivel_bd_psnr: the curves share no range of rates> brivel_bd_psnr ([1 2], [30 31], [3 4], [30 31])
