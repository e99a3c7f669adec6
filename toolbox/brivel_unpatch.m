% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function picture = brivel_unpatch(patches, n, height, width, step)
%BRIVEL_UNPATCH Paste patches (one per column) back into a picture, averaging overlaps.
%   PICTURE = BRIVEL_UNPATCH(PATCHES, N, HEIGHT, WIDTH) is the inverse of BRIVEL_PATCHES(.., N);
%   PICTURE = BRIVEL_UNPATCH(PATCHES, N, HEIGHT, WIDTH, STEP) of BRIVEL_PATCHES(.., N, STEP).
%   N is n for n-by-n patches or [H W] for H-by-W ones, STEP one number or [DOWN ACROSS].
%   Every pixel gets the mean of the patches that cover it (a running mean, in the order of
%   the patches' left edges, then their top edges, see Brivel_Paste), so patches cut from a
%   picture paste back to it exactly, bit for bit, and overlapping patches that were
%   processed apart are averaged (cycle spinning). Python's brivel.unpatch gives the same
%   picture, bit for bit.
%
%   Example:
%     A = magic(20);
%     isequal(brivel_unpatch(brivel_patches(A, 8, 3), 8, 20, 20, 3), A)   % true
%
%   See also brivel_patches, Brivel_Paste.
if nargin < 4
  error('brivel_unpatch: usage: picture = brivel_unpatch(patches, n, height, width, step)');
end
caller = 'brivel_unpatch';
shape = brivel_check(caller, 'N', n, 'shape');
if nargin < 5
  step = n;
end
steps = brivel_check(caller, 'STEP', step, 'steps', shape);
height = brivel_check(caller, 'HEIGHT', height, 'positive');
width = brivel_check(caller, 'WIDTH', width, 'positive');
M = prod(shape);
if ~isnumeric(patches) || issparse(patches) || ndims(patches) ~= 2 || size(patches, 1) ~= M
  if shape(1) == shape(2)
    error('brivel_unpatch: PATCHES must be a full numeric matrix of n^2 = %d rows', M);
  end
  error('brivel_unpatch: PATCHES must be a full numeric matrix of h*w = %d rows', M);
end
if height < shape(1) || width < shape(2)
  error('brivel_unpatch: the picture (%d-by-%d) is smaller than a patch (%d-by-%d)', ...
        height, width, shape(1), shape(2));
end
picture = Brivel_Paste(double(patches), height, width, steps, shape);
end

%!error <smaller than a patch> brivel_unpatch (zeros (4, 3), 2, 4, 1)
%!error <usage> brivel_unpatch (zeros (4, 3), 2, 4)
%!error <PATCHES must be a full numeric matrix of n\^2 = 4 rows> brivel_unpatch (zeros (5, 3), 2, 4, 4)
%!error <PATCHES must be a full numeric matrix of h\*w = 6 rows> brivel_unpatch (zeros (5, 3), [2 3], 4, 4)
%!error <has 4 patches of 2-by-2 every 2 pixels, not 3> brivel_unpatch (zeros (4, 3), 2, 4, 4)
%!test
%! A = rand (13, 17) + 1i * rand (13, 17);
%! assert (isequal (brivel_unpatch (brivel_patches (A, 4, 3), 4, 13, 17, 3), A));
