% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function digest = brivel_table_digest(T)
%BRIVEL_TABLE_DIGEST A short digest of a direction table, the same in every host.
%   DIGEST = BRIVEL_TABLE_DIGEST(T) is 16 hexadecimal digits from the M-by-D table T (one-based
%   pixel numbers, a direction a column, as the modules take it): its size, then its entries
%   column by column, through two polynomial hashes modulo primes below 2^31 in exact double
%   arithmetic. Python's brivel.table_digest gives the same digits for the same directions.
%   The records of brivel_approximate and brivel_denoise carry the digest of their table.
%
%   Example:
%     brivel_table_digest(brivel_direction_table(8, 8))
%
%   See also brivel_direction_table, brivel_denoise, brivel_approximate.
if ~isnumeric(T) || ~isreal(T) || ndims(T) ~= 2 || any(T(:) ~= fix(T(:))) || any(T(:) < 0)
  error('brivel_table_digest: T must be an M-by-D matrix of pixel numbers');
end
values = [size(T, 1); size(T, 2); double(full(T(:)))];
first = 0;
second = 0;
for i = 1:numel(values)
  first = mod(first * 65599 + values(i), 2147483647);
  second = mod(second * 31337 + values(i), 2147483629);
end
digest = sprintf('%08x%08x', first, second);
end

%!test
%! T = brivel_direction_table (8, 8);
%! assert (numel (brivel_table_digest (T)), 16);
%! assert (strcmp (brivel_table_digest (T), brivel_table_digest (T(:, [1:8]))));
%! assert (! strcmp (brivel_table_digest (T), brivel_table_digest (T(:, [2 1 3:8]))));
%! assert (! strcmp (brivel_table_digest (T), brivel_table_digest (T(:, 1:7))));
%!error <must be an M-by-D matrix> brivel_table_digest ({1})
