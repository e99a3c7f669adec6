## -*- texinfo -*-
## @deftypefn {} {@var{table} =} brivel_direction_table (@var{n}, @var{count})
## Direction table for @var{n}-by-@var{n} patches: @var{count} orderings of the grid, one
## per column.
##
## Column @var{d} scans the patch along parallel digital lines at the angle
## (@var{d} - 1) * pi / @var{count} from the horizontal (measured towards increasing row
## numbers): line by line, and along each line in the direction of the angle.  Pixels are numbered as Octave stores a patch (column-major,
## 1 .. @var{n}^2), so every column is a permutation of 1 .. @var{n}^2 that the modules take
## as a direction.  Angle 0 is the row-by-row scan, pi/2 the identity (column-by-column).
##
## Example: the four scans of an 8-by-8 patch (rows, diagonal, columns, anti-diagonal):
## @example
## table = brivel_direction_table (8, 4);
## @end example
## @seealso{Pick_Dir, Brivel_Forward_Complex, brivel_patches}
## @end deftypefn
function table = brivel_direction_table (n, count)
  if (nargin != 2 || ! isscalar (n) || n < 1 || n != fix (n) || ! isscalar (count) ...
      || count < 1 || count != fix (count))
    print_usage ();
  endif
  [cols, rows] = meshgrid (1:n, 1:n);     # pixel (r, c) at linear index r + (c-1)*n
  x = cols(:);
  y = rows(:);
  table = zeros (n * n, count);
  for d = 1:count
    theta = (d - 1) * pi / count;
    along = x * cos (theta) + y * sin (theta);
    across = -x * sin (theta) + y * cos (theta);
    if (theta >= pi / 2)
      across = -across;   # so that pi/2 takes the columns left to right
    endif
    ## Digital lines: one pixel apart along the axis closest to the normal.
    line = round (across / max (abs (cos (theta)), abs (sin (theta))));
    [~, order] = sortrows ([line, round(along * 1e6), (1:n*n)']);
    table(:, d) = order;
  endfor
endfunction

%!test
%! for n = [1 2 3 8]
%!   for count = [1 2 4 7 8]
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
%! assert (t(:, 3)', 1:9);                   # columns: the identity
%!error brivel_direction_table (0, 4)
%!error brivel_direction_table (8)
