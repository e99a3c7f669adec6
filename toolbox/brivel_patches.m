% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function patches = brivel_patches(picture, n)
%BRIVEL_PATCHES Cut an image into non-overlapping n-by-n patches, one per column.
%   PATCHES = BRIVEL_PATCHES(PICTURE, N) returns an N^2-by-P double matrix. Rows and columns
%   past the last whole patch are dropped. Patches are taken column of patches by column of
%   patches (as the host stores matrices) and each patch's pixels in column-major order, so
%   pixel (r, c) of a patch is row r + (c-1)*N of its column. BRIVEL_UNPATCH puts them back.
%
%   Example:
%     P = brivel_patches(magic(16), 8);   % 64-by-4
%
%   See also brivel_unpatch, brivel_direction_table.
if nargin ~= 2 || ndims(picture) ~= 2 || ~isscalar(n) || n < 1 || n ~= fix(n)
  error('brivel_patches: usage: patches = brivel_patches(picture, n)');
end
H = floor(size(picture, 1) / n) * n;
W = floor(size(picture, 2) / n) * n;
blocks = reshape(double(picture(1:H, 1:W)), n, H / n, n, W / n);
patches = reshape(permute(blocks, [1 3 2 4]), n * n, []);
end

%!test
%! A = reshape (1:48, 6, 8);
%! P = brivel_patches (A, 2);
%! assert (size (P), [4 12]);
%! assert (P(:, 1), [1; 2; 7; 8]);
%! assert (P(:, 2), [3; 4; 9; 10]);
%! assert (brivel_unpatch (P, 2, 6, 8), A);
%!test
%! assert (size (brivel_patches (ones (17, 9), 8)), [64 2]);
