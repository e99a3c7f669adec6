% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function value = brivel_pchip_mean(x, y, low, high)
%BRIVEL_PCHIP_MEAN The mean over [LOW, HIGH] of the pchip interpolant of Y at X (exact).
%   For brivel_bd_rate and brivel_bd_psnr: the piecewise cubics integrated from their own
%   coefficients, piece by piece.
[breaks, coefs] = unmkpp(pchip(x, y));
total = 0;
for i = 1:numel(breaks) - 1
  a = max(low, breaks(i));
  b = min(high, breaks(i + 1));
  if b > a
    c = coefs(i, :);  % c(1) t^3 + c(2) t^2 + c(3) t + c(4), t from breaks(i)
    primitive = @(t) ((c(1) / 4 * t + c(2) / 3) * t + c(3) / 2) * t ^ 2 + c(4) * t;
    total = total + primitive(b - breaks(i)) - primitive(a - breaks(i));
  end
end
value = total / (high - low);
end

%!assert (brivel_pchip_mean ([0 1 2], [0 1 2], 0, 2), 1, 1e-15)
%!assert (brivel_pchip_mean ([0 1 3], [1 1 1], 0.5, 2), 1, 1e-15)
%!test
%! x = [30 31.5 33 36 40]; y = log ([0.2 0.35 0.6 1.2 2.9]);
%! t = linspace (31, 39, 200001);
%! assert (brivel_pchip_mean (x, y, 31, 39), trapz (t, interp1 (x, y, t, "pchip")) / 8, 1e-9);
