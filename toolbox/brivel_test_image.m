## -*- texinfo -*-
## @deftypefn {} {@var{image} =} brivel_test_image (@var{size})
## A grayscale test image (values 0 .. 255) with oriented edges and textures: a disc, a
## wedge of rays, diagonal and horizontal stripes and a smooth ramp, so that patches of every
## orientation occur.  @var{size} defaults to 256.
## @seealso{brivel_patches}
## @end deftypefn
function image = brivel_test_image (size_px = 256)
  [x, y] = meshgrid (linspace (-1, 1, size_px));
  image = 96 + 64 * x;                                          # smooth ramp
  rays = mod (floor (12 * (atan2 (y + 0.45, x + 0.45) / pi + 1)), 2);
  image(x < 0 & y < 0) = 40 + 170 * rays(x < 0 & y < 0);        # wedge of rays
  stripes = mod (floor ((x - y) * 9), 2);
  image(x > 0 & y < 0) = 60 + 140 * stripes(x > 0 & y < 0);     # diagonal stripes
  bands = mod (floor (y * 7 + 0.3 * sin (6 * x)), 2);
  image(x < 0 & y > 0) = 70 + 120 * bands(x < 0 & y > 0);       # wavy horizontal bands
  disc = (x - 0.5).^2 + (y - 0.5).^2 < 0.3^2;
  image(disc) = 230;
  image = max (0, min (255, image));
endfunction
