% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function out = brivel_colour(caller, picture, colour, way)
%BRIVEL_COLOUR A helper's colour option (for the helpers' use).
%   OUT = BRIVEL_COLOUR(CALLER, PICTURE, COLOUR, WAY): COLOUR '' leaves PICTURE as it is;
%   'opponent' takes an RGB picture to opponent colours (WAY 'forward') or back ('inverse'),
%   see brivel_opponent.
%
%   See also brivel_opponent.
if isempty(colour) || (ischar(colour) && strcmp(colour, 'none'))
  out = picture;
  return
end
if ~ischar(colour) || ~strcmp(colour, 'opponent')
  error('%s: ''colour'' must be ''none'' or ''opponent''', caller);
end
if size(picture, 3) ~= 3
  error('%s: ''colour'', ''opponent'' needs an H-by-W-by-3 picture', caller);
end
if strcmp(way, 'forward')
  out = brivel_opponent(picture);
else
  out = brivel_opponent(picture, 'inverse');
end
end

%!test
%! x = rand (4, 5, 3);
%! assert (isequal (brivel_colour ('f', x, '', 'forward'), x));
%! assert (isequal (brivel_colour ('f', x, 'opponent', 'forward'), brivel_opponent (x)));
%!error <f: 'colour' must be 'none' or 'opponent'> brivel_colour ('f', rand (2, 2, 3), 'lab', 'forward')
%!error <needs an H-by-W-by-3 picture> brivel_colour ('f', rand (2, 2), 'opponent', 'forward')
