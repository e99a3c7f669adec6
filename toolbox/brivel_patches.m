## -*- texinfo -*-
## @deftypefn {} {@var{patches} =} brivel_patches (@var{image}, @var{n})
## Cuts @var{image} into non-overlapping @var{n}-by-@var{n} patches, one patch per column.
##
## Rows and columns past the last whole patch are dropped.  Patches are taken column of
## patches by column of patches (as Octave stores matrices) and each patch's pixels in
## column-major order, so pixel (r, c) of a patch is row r + (c-1)*n of its column.
## @code{brivel_unpatch} puts them back.
##
## @example
## P = brivel_patches (magic (16), 8);   # 64-by-4
## @end example
## @seealso{brivel_unpatch, brivel_direction_table}
## @end deftypefn
function patches = brivel_patches (image, n)
  if (nargin != 2 || ndims (image) != 2 || ! isscalar (n) || n < 1 || n != fix (n))
    print_usage ();
  endif
  H = floor (rows (image) / n) * n;
  W = floor (columns (image) / n) * n;
  blocks = reshape (double (image(1:H, 1:W)), n, H / n, n, W / n);
  patches = reshape (permute (blocks, [1 3 2 4]), n * n, []);
endfunction

%!test
%! A = reshape (1:48, 6, 8);
%! P = brivel_patches (A, 2);
%! assert (size (P), [4 12]);
%! assert (P(:, 1), [1; 2; 7; 8]);
%! assert (P(:, 2), [3; 4; 9; 10]);
%! assert (brivel_unpatch (P, 2, 6, 8), A);
%!test
%! assert (size (brivel_patches (ones (17, 9), 8)), [64 2]);
