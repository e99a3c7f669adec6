% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function C = brivel_forward(patches, directions, table, level)
%BRIVEL_FORWARD Brivel_Forward_Complex with Pick_Dir's directions as they come.
%   C = BRIVEL_FORWARD(PATCHES, DIRECTIONS, TABLE, LEVEL) is
%   Brivel_Forward_Complex(PATCHES, DIRECTIONS - 1, TABLE, LEVEL) for DIRECTIONS counted
%   from 1 (table column numbers, as Pick_Dir and Brivel_Pick_Dir_Rated return them), and
%   refuses directions that are not column numbers 1 .. size(TABLE, 2): passing
%   DIRECTIONS - 1 here, or Pick_Dir's result to the module itself, cannot go unnoticed.
%
%   Example:
%     T = brivel_direction_table(8, 8);
%     P = brivel_patches(brivel_test_image(64), 8);
%     d = Pick_Dir(P, T, 8, 6);
%     Q = brivel_backward(brivel_forward(P, d, T, 6), d, T, 6);   % equals P
%
%   See also brivel_backward, Brivel_Forward_Complex, Pick_Dir.
if nargin ~= 4
  error('brivel_forward: usage: C = brivel_forward(patches, directions, table, level)');
end
brivel_check_columns('brivel_forward', directions, table);
C = Brivel_Forward_Complex(patches, directions - 1, table, level);
end

%!test
%! T = brivel_direction_table (4, 4);
%! P = brivel_patches (magic (8), 4);
%! d = Pick_Dir (P, T, 4, 4);
%! assert (isequal (brivel_forward (P, d, T, 4), Brivel_Forward_Complex (P, d - 1, T, 4)));
%!error <DIRECTIONS must be table column numbers 1 .. 4, counted from 1: entry 1 is 0> brivel_forward (ones (16, 2), [0 1], brivel_direction_table (4, 4), 4)
