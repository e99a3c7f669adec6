% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function out = brivel_opponent(picture, way)
%BRIVEL_OPPONENT Orthonormal opponent colours of an RGB picture, and back.
%   O = BRIVEL_OPPONENT(RGB) is H-by-W-by-3: ((R + G) + B) / sqrt(3), (R - B) / sqrt(2) and
%   ((R - 2 G) + B) / sqrt(6). The transform is orthonormal, so white noise of one sigma in
%   every channel keeps it in every opponent channel.
%   RGB = BRIVEL_OPPONENT(O, 'inverse') turns them back (the transpose). Python's
%   brivel.to_opponent and brivel.from_opponent give the same bits.
%
%   Example:
%     O = brivel_opponent(rgb);
%     back = brivel_opponent(O, 'inverse');   % rgb, to rounding
%
%   See also brivel_denoise, brivel_approximate.
if nargin < 1 || ~isnumeric(picture) || ~isreal(picture) || ndims(picture) ~= 3 || ...
    size(picture, 3) ~= 3
  error('brivel_opponent: PICTURE must be a real H-by-W-by-3 array');
end
picture = double(picture);
r3 = sqrt(3);
r2 = sqrt(2);
r6 = sqrt(6);
out = zeros(size(picture));
if nargin < 2
  r = picture(:, :, 1);
  g = picture(:, :, 2);
  b = picture(:, :, 3);
  out(:, :, 1) = ((r + g) + b) / r3;
  out(:, :, 2) = (r - b) / r2;
  out(:, :, 3) = ((r - 2 * g) + b) / r6;
elseif strcmp(way, 'inverse')
  o1 = picture(:, :, 1) / r3;
  o2 = picture(:, :, 2) / r2;
  o3 = picture(:, :, 3) / r6;
  out(:, :, 1) = (o1 + o2) + o3;
  out(:, :, 2) = o1 - 2 * o3;
  out(:, :, 3) = (o1 - o2) + o3;
else
  error('brivel_opponent: the second input must be ''inverse''');
end
end

%!test
%! x = rand (5, 6, 3);
%! assert (brivel_opponent (brivel_opponent (x), 'inverse'), x, 1e-14);
%! o = brivel_opponent (ones (2, 2, 3));
%! assert (o(:, :, 2:3), zeros (2, 2, 2), 1e-15);
%!error <H-by-W-by-3> brivel_opponent (ones (3))
