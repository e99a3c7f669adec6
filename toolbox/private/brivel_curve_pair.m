% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function [x, y] = brivel_curve_pair(caller, x, y, names)
%BRIVEL_CURVE_PAIR One curve's points as columns sorted by X (for the Bjontegaard deltas).
if ~isnumeric(x) || ~isnumeric(y) || ~isreal(x) || ~isreal(y) || issparse(x) || issparse(y)
  error('%s: %s and %s must be real numeric vectors', caller, names{:});
end
% A matrix is no curve: refused, not read column by column.
if ~(isvector(x) || isempty(x)) || ~(isvector(y) || isempty(y))
  error('%s: %s and %s must be vectors, not matrices', caller, names{:});
end
if numel(x) ~= numel(y) || numel(x) < 2 || any(~isfinite([x(:); y(:)]))
  error('%s: %s and %s must be as many finite numbers, at least 2', caller, names{:});
end
[x, order] = sort(double(x(:)));
y = double(y(:));
y = y(order);
if any(diff(x) == 0)
  error('%s: %s holds a value twice', caller, names{1});
end
end

%!test
%! [x, y] = brivel_curve_pair ("f", [3 1 2], [30 10 20], {"X", "Y"});
%! assert ([x y], [1 10; 2 20; 3 30]);
%!error <f: X and Y must be as many finite numbers, at least 2> brivel_curve_pair ("f", [1 2], [1 NaN], {"X", "Y"})
%!error <f: X and Y must be vectors, not matrices> brivel_curve_pair ("f", [1 2; 3 4], [1 2 3 4], {"X", "Y"})
%!error <f: X and Y must be real numeric vectors> brivel_curve_pair ("f", [1 2], {1, 2}, {"X", "Y"})
%!error <f: X and Y must be real numeric vectors> brivel_curve_pair ("f", [true false], [1 2], {"X", "Y"})
%!error <f: X holds a value twice> brivel_curve_pair ("f", [1 1], [1 2], {"X", "Y"})
