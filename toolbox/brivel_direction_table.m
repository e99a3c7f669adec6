% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function [table, angles] = brivel_direction_table(n, count)
%BRIVEL_DIRECTION_TABLE Direction table of scans of a patch along COUNT orientations.
%   TABLE = BRIVEL_DIRECTION_TABLE(N, COUNT) returns an N^2-by-COUNT table for Pick_Dir,
%   Brivel_Forward_Complex and Brivel_Backward_Complex. Column d scans the patch along
%   parallel digital lines at the angle (d-1)*180/COUNT degrees from the horizontal
%   (measured towards increasing row numbers): line by line, and along each line in the
%   direction of the angle. Pixels are numbered as the host stores a patch (column-major,
%   1 .. N^2), so every column is a permutation of 1 .. N^2. Angle 0 is the row-by-row
%   scan, 90 degrees the identity (column by column).
%   TABLE = BRIVEL_DIRECTION_TABLE([H W], COUNT) scans H-by-W patches: H*W-by-COUNT.
%   [TABLE, ANGLES] = BRIVEL_DIRECTION_TABLE(N, COUNT) also gives every column's angle in
%   degrees (brivel_direction_angles). On small patches some angles give the same scan; the
%   table then says so with a warning (id brivel:repeatedScans).
%
%   Example: the four scans of an 8-by-8 patch (rows, diagonal, columns, anti-diagonal):
%     table = brivel_direction_table(8, 4);
%   and of 4-by-8 patches:
%     table = brivel_direction_table([4 8], 4);
%
%   See also Pick_Dir, Brivel_Forward_Complex, brivel_patches.
if nargin ~= 2 || ~isnumeric(n) || ~(numel(n) == 1 || numel(n) == 2) || any(n(:) < 1) || ...
    any(n(:) ~= fix(n(:))) || ~isscalar(count) || count < 1 || count ~= fix(count)
  error('brivel_direction_table: usage: table = brivel_direction_table(n or [h w], count)');
end
h = n(1);
w = n(end);
[across_grid, down_grid] = meshgrid(1:w, 1:h);   % pixel (r, c) is number r + (c-1)*h
x = across_grid(:);
y = down_grid(:);
table = zeros(h * w, count);
for d = 1:count
  theta = (d - 1) * pi / count;
  along = x * cos(theta) + y * sin(theta);
  across = -x * sin(theta) + y * cos(theta);
  if theta >= pi / 2
    across = -across;   % so that 90 degrees takes the columns left to right
  end
  % Digital lines: one pixel apart along the axis closest to the normal.
  line = round(across / max(abs(cos(theta)), abs(sin(theta))));
  [~, order] = sortrows([line, round(along * 1e6), (1:h*w)']);
  table(:, d) = order;
end
angles = brivel_direction_angles(count);
distinct = size(unique(table', 'rows'), 1);
if distinct < count
  if isscalar(n)
    given = sprintf('%d', n);
  else
    given = sprintf('[%d %d]', h, w);
  end
  warning('brivel:repeatedScans', ...
          'brivel_direction_table(%s, %d) holds %d distinct scans: on %d-by-%d patches some angles give the same scan', ...
          given, count, distinct, h, w);
end
end

%!test
%! for n = [1 2 3 8]
%!   for count = [1 2 4 7 8]
%!     warning ("off", "brivel:repeatedScans", "local");
%!     t = brivel_direction_table (n, count);
%!     assert (size (t), [n*n, count]);
%!     for d = 1:count
%!       assert (sort (t(:, d))', 1:n*n);
%!     endfor
%!   endfor
%! endfor
%!test
%! t = brivel_direction_table (3, 4);
%! assert (t(:, 1)', [1 4 7 2 5 8 3 6 9]);   # rows
%! assert (t(:, 2)', [7 4 8 1 5 9 2 6 3]);   # diagonals, from the bottom-left corner
%! assert (t(:, 3)', 1:9);                   # columns: the identity
%!test
%! ## h-by-w patches: rows, then columns (the identity), then the same scans transposed.
%! t = brivel_direction_table ([2 3], 2);
%! assert (t(:, 1)', [1 3 5 2 4 6]);
%! assert (t(:, 2)', 1:6);
%! for shape = {[3 5], [5 3], [1 4], [4 8]}
%!   warning ("off", "brivel:repeatedScans", "local");
%!   s = shape{1};
%!   t = brivel_direction_table (s, 8);
%!   assert (size (t), [prod(s), 8]);
%!   assert (all (all (sort (t) == repmat ((1:prod (s))', 1, 8))));
%! endfor
%!warning <brivel_direction_table\(\[1 4\], 4\) holds 2 distinct scans: on 1-by-4> brivel_direction_table ([1 4], 4);
%!error brivel_direction_table (0, 4)
%!error brivel_direction_table ([2 3 4], 4)
%!error brivel_direction_table (8)
%!warning <holds 22 distinct scans> brivel_direction_table (4, 32);
%!test
%! [~, angles] = brivel_direction_table (8, 4);
%! assert (angles, [0 45 90 135]);
