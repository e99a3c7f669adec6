% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function P = brivel_backward(coefficients, directions, table, level)
%BRIVEL_BACKWARD Brivel_Backward_Complex with Pick_Dir's directions as they come.
%   P = BRIVEL_BACKWARD(C, DIRECTIONS, TABLE, LEVEL) is
%   Brivel_Backward_Complex(C, DIRECTIONS - 1, TABLE, LEVEL) for DIRECTIONS counted from 1,
%   refusing directions that are not column numbers 1 .. size(TABLE, 2) (see brivel_forward).
%
%   Example:
%     Q = brivel_backward(brivel_forward(P, d, T, 6), d, T, 6);
%
%   See also brivel_forward, Brivel_Backward_Complex, Pick_Dir.
if nargin ~= 4
  error('brivel_backward: usage: P = brivel_backward(coefficients, directions, table, level)');
end
brivel_check_columns('brivel_backward', directions, table);
P = Brivel_Backward_Complex(coefficients, directions - 1, table, level);
end

%!test
%! T = brivel_direction_table (4, 4);
%! P = brivel_patches (magic (8), 4);
%! d = Pick_Dir (P, T, 4, 4);
%! assert (brivel_backward (brivel_forward (P, d, T, 4), d, T, 4), P, 1e-12);
%!error <entry 2 is 5> brivel_backward (ones (16, 2), [1 5], brivel_direction_table (4, 4), 4)
