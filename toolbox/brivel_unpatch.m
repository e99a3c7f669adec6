## -*- texinfo -*-
## @deftypefn {} {@var{image} =} brivel_unpatch (@var{patches}, @var{n}, @var{height}, @var{width})
## Puts @var{n}-by-@var{n} patches (one per column, as @code{brivel_patches} makes them) back
## into a @var{height}-by-@var{width} image; both must be multiples of @var{n}.
## @seealso{brivel_patches}
## @end deftypefn
function image = brivel_unpatch (patches, n, height, width)
  if (nargin != 4 || mod (height, n) != 0 || mod (width, n) != 0 ...
      || ! isequal (size (patches), [n * n, (height / n) * (width / n)]))
    print_usage ();
  endif
  blocks = reshape (patches, n, n, height / n, width / n);
  image = reshape (permute (blocks, [1 3 2 4]), height, width);
endfunction

%!error brivel_unpatch (zeros (4, 3), 2, 4, 4)
