% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function picture = brivel_unpatch(patches, n, height, width)
%BRIVEL_UNPATCH Put n-by-n patches (one per column) back into an image.
%   PICTURE = BRIVEL_UNPATCH(PATCHES, N, HEIGHT, WIDTH) is the inverse of BRIVEL_PATCHES for a
%   HEIGHT-by-WIDTH image; both must be multiples of N.
%
%   Example:
%     A = magic(16);
%     isequal(brivel_unpatch(brivel_patches(A, 8), 8, 16, 16), A)   % true
%
%   See also brivel_patches.
if nargin ~= 4 || mod(height, n) ~= 0 || mod(width, n) ~= 0 || ...
    ~isequal(size(patches), [n * n, (height / n) * (width / n)])
  error('brivel_unpatch: usage: picture = brivel_unpatch(patches, n, height, width)');
end
blocks = reshape(patches, n, n, height / n, width / n);
picture = reshape(permute(blocks, [1 3 2 4]), height, width);
end

%!error brivel_unpatch (zeros (4, 3), 2, 4, 4)
