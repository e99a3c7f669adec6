% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function map = brivel_direction_map(directions, grid)
%BRIVEL_DIRECTION_MAP Every patch's direction at its place on the picture.
%   MAP = BRIVEL_DIRECTION_MAP(DIRECTIONS, GRID) is GRID.rows-by-GRID.cols: DIRECTIONS (one a
%   patch, in brivel_patches' order, as Pick_Dir gives them) at the patches' positions.
%   GRID is the second output of brivel_patches. Python's brivel.direction_map gives the
%   same map (its directions counted from 0).
%
%   Example:
%     [P, grid] = brivel_patches(brivel_test_image(64), 8);
%     map = brivel_direction_map(Pick_Dir(P, brivel_direction_table(8, 8), 8, 6), grid);
%
%   See also brivel_patches, brivel_direction_angles.
if nargin ~= 2 || ~isstruct(grid) || ~isfield(grid, 'rows') || ~isfield(grid, 'cols')
  error('brivel_direction_map: usage: map = brivel_direction_map(directions, grid)');
end
if numel(directions) ~= grid.rows * grid.cols
  error('brivel_direction_map: DIRECTIONS must be %d values, one a patch; got %d', ...
        grid.rows * grid.cols, numel(directions));
end
map = reshape(directions, grid.rows, grid.cols);
end

%!test
%! [P, grid] = brivel_patches (reshape (1:48, 6, 8), 2);
%! map = brivel_direction_map (P(1, :), grid);
%! assert (map, [1 13 25 37; 3 15 27 39; 5 17 29 41]);
%!error <must be 12 values> brivel_direction_map (1:3, struct ('rows', 3, 'cols', 4))
