% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function picture = brivel_unpatch(patches, n, height, width, step)
%BRIVEL_UNPATCH Paste n-by-n patches (one per column) back into a picture, averaging overlaps.
%   PICTURE = BRIVEL_UNPATCH(PATCHES, N, HEIGHT, WIDTH) is the inverse of BRIVEL_PATCHES(.., N);
%   PICTURE = BRIVEL_UNPATCH(PATCHES, N, HEIGHT, WIDTH, STEP) of BRIVEL_PATCHES(.., N, STEP).
%   Every pixel gets the mean of the patches that cover it (taken patch by patch in their
%   order, see Brivel_Paste), so patches cut from a picture paste back to it exactly, bit for
%   bit, and overlapping patches that were processed apart are averaged (cycle spinning).
%
%   Example:
%     A = magic(20);
%     isequal(brivel_unpatch(brivel_patches(A, 8, 3), 8, 20, 20, 3), A)   % true
%
%   See also brivel_patches, Brivel_Paste.
if nargin < 5
  step = n;
end
if nargin < 4 || ~isscalar(n) || n < 1 || n ~= fix(n) || ~isscalar(step) || step < 1 || ...
    step > n || step ~= fix(step) || height < n || width < n || rows(patches) ~= n * n
  error('brivel_unpatch: usage: picture = brivel_unpatch(patches, n, height, width, step)');
end
picture = Brivel_Paste(patches, height, width, step);
end

%!error <usage> brivel_unpatch (zeros (4, 3), 2, 4, 1)
%!error <has 4 patches of 2-by-2 every 2 pixels, not 3> brivel_unpatch (zeros (4, 3), 2, 4, 4)
%!test
%! A = rand (13, 17) + 1i * rand (13, 17);
%! assert (isequal (brivel_unpatch (brivel_patches (A, 4, 3), 4, 13, 17, 3), A));
