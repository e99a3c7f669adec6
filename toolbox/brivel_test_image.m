% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function image = brivel_test_image(size_px)
%BRIVEL_TEST_IMAGE A grayscale test image with edges and textures of many orientations.
%   IMAGE = BRIVEL_TEST_IMAGE(SIZE) is a SIZE-by-SIZE image (default 256) with values
%   0 .. 255: a wedge of rays, diagonal stripes, wavy bands and a disc on a smooth ramp,
%   so that patches of every orientation occur.
%
%   See also brivel_patches.
if nargin < 1
  size_px = 256;
end
[x, y] = meshgrid(linspace(-1, 1, size_px));
image = 96 + 64 * x;                                          % smooth ramp
rays = mod(floor(12 * (atan2(y + 0.45, x + 0.45) / pi + 1)), 2);
q = x < 0 & y < 0;
image(q) = 40 + 170 * rays(q);                                % wedge of rays
stripes = mod(floor((x - y) * 9), 2);
q = x > 0 & y < 0;
image(q) = 60 + 140 * stripes(q);                             % diagonal stripes
bands = mod(floor(y * 7 + 0.3 * sin(6 * x)), 2);
q = x < 0 & y > 0;
image(q) = 70 + 120 * bands(q);                               % wavy horizontal bands
image((x - 0.5).^2 + (y - 0.5).^2 < 0.3^2) = 230;            % a disc
image = max(0, min(255, image));
end

%!test
%! A = brivel_test_image (50);
%! assert (size (A), [50 50]);
%! assert (all (A(:) >= 0 & A(:) <= 255));
%! assert (isequal (brivel_test_image (50), A));
