% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function T = brivel_table(caller, table, n, count)
%BRIVEL_TABLE The direction table of a helper's call (for the helpers' use).
%   T = BRIVEL_TABLE(CALLER, TABLE, N, COUNT) is TABLE when given (checked: M rows, M = n^2
%   or h*w for N = [h w], at least one column, every column a permutation of 1 .. M), else
%   brivel_direction_table(N, COUNT).
%
%   See also brivel_approximate, brivel_denoise.
if isempty(table)
  count = brivel_check(caller, '''directions''', count, 'positive');
  T = brivel_direction_table(n, count);
  return
end
M = n(1) * n(end);
if ~isnumeric(table) || ~isreal(table) || issparse(table) || ndims(table) ~= 2 || ...
    size(table, 1) ~= M
  if isscalar(n) || n(1) == n(end)
    error('%s: ''table'' must be a full real matrix of n^2 = %d rows', caller, M);
  end
  error('%s: ''table'' must be a full real matrix of h*w = %d rows', caller, M);
end
T = double(table);
sorted = sort(T, 1);
bad = find(any(sorted ~= repmat((1:M)', 1, size(T, 2)), 1), 1);
if ~isempty(bad)
  error('%s: column %d of ''table'' is not a permutation of the pixels 1 .. %d', caller, bad, M);
end
end

%!test
%! assert (isequal (brivel_table ('f', [], 4, 2), brivel_direction_table (4, 2)));
%! T = [(1:4)', (4:-1:1)'];
%! assert (isequal (brivel_table ('f', T, 2, 8), T));
%!error <f: 'table' must be a full real matrix of n\^2 = 4 rows> brivel_table ('f', ones (5, 1), 2, 8)
%!error <f: 'table' must be a full real matrix of h\*w = 6 rows> brivel_table ('f', ones (5, 1), [2 3], 8)
%!assert (isequal (brivel_table ('f', [], [2 3], 2), brivel_direction_table ([2 3], 2)))
%!error <f: 'table' must be a full real matrix of n\^2 = 4 rows> brivel_table ('f', sparse ([(1:4)', (4:-1:1)']), 2, 8)
