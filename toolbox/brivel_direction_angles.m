% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function angles = brivel_direction_angles(count)
%BRIVEL_DIRECTION_ANGLES The angle of every column of brivel_direction_table(n, COUNT).
%   ANGLES = BRIVEL_DIRECTION_ANGLES(COUNT) is 1-by-COUNT, in degrees from the horizontal
%   towards increasing row numbers: (d - 1) * 180 / COUNT for column d. Python's
%   brivel.direction_angles is the same.
%
%   Example: the map of chosen directions in degrees.
%     [P, grid] = brivel_patches(picture, 8);
%     d = Pick_Dir(P, brivel_direction_table(8, 8), 8, 6);
%     A = brivel_direction_angles(8);
%     imagesc(A(brivel_direction_map(d, grid)));
%
%   See also brivel_direction_table, brivel_direction_map.
count = brivel_check('brivel_direction_angles', 'COUNT', count, 'positive');
angles = (0:count - 1) * 180 / count;
end

%!assert (brivel_direction_angles (4), [0 45 90 135])
%!error <COUNT must be a whole number .= 1> brivel_direction_angles (0)
