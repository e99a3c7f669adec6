% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function percent = brivel_bd_rate(rate_a, psnr_a, rate_b, psnr_b, psnr_range)
%BRIVEL_BD_RATE Bjontegaard's delta rate of curve B against curve A, in percent.
%   P = BRIVEL_BD_RATE(RATE_A, PSNR_A, RATE_B, PSNR_B) is how much more rate B needs than A
%   at equal PSNR, on average over the PSNR range both curves cover (negative: B needs
%   less). Each curve's log rate is interpolated as a function of PSNR by the shape-
%   preserving piecewise cubic (pchip), the form of video coding's common test conditions,
%   and integrated exactly; P = 100 (exp(mean difference) - 1).
%   P = BRIVEL_BD_RATE(..., [LOW HIGH]) limits the range to these PSNRs as well.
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
  low = max(low, psnr_range(1));
  high = min(high, psnr_range(end));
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
