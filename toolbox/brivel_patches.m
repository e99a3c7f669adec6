% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function [patches, grid] = brivel_patches(picture, n, step)
%BRIVEL_PATCHES Cut a picture into n-by-n (or h-by-w) patches, one per column.
%   PATCHES = BRIVEL_PATCHES(PICTURE, N) cuts non-overlapping N-by-N patches;
%   PATCHES = BRIVEL_PATCHES(PICTURE, N, STEP) starts a patch every STEP pixels down and
%   across (1 <= STEP <= N; STEP = 1 is every position, for cycle spinning).
%   PATCHES = BRIVEL_PATCHES(PICTURE, [H W], STEP) cuts H-by-W patches, STEP one number or
%   [DOWN ACROSS] (1 .. H down, 1 .. W across; without it [H W], no overlap).
%
%   Along each direction patches start at 1, 1 + STEP, 1 + 2 STEP, ... while they fit; when
%   the last of those ends short of the edge, one more patch ends at the edge. So every
%   pixel is covered whatever the picture's size, and BRIVEL_UNPATCH gives it back exactly.
%   Patches come column of patches by column of patches (as the host stores matrices), each
%   patch's pixels in column-major order: pixel (r, c) of a patch is row r + (c-1)*H of its
%   column. PICTURE must be at least a patch in size; complex pictures keep their imaginary
%   part.
%   [PATCHES, GRID] = BRIVEL_PATCHES(...) also gives the grid: a struct with rows and cols
%   (positions down and across; patch (c - 1) * rows + r lies at tops(r), lefts(c)), tops and
%   lefts (one-based starts), n and step (as given), height and width, patch ([H W]) and
%   steps ([DOWN ACROSS]). Python's brivel.patches cuts the same
%   patches row of positions by row (its patch r * cols + c), each patch's pixels row by row.
%
%   Example:
%     P = brivel_patches(magic(16), 8);      % 64-by-4
%     Q = brivel_patches(magic(20), 8, 2);   % 64-by-49: starts 1, 3, ..., 11, then 13
%     R = brivel_patches(magic(20), [4 8]);  % 32-by-15: 5 down, 3 across (1, 9, 13)
%
%   See also brivel_unpatch, brivel_direction_table, brivel_denoise.
if nargin < 2
  error('brivel_patches: usage: patches = brivel_patches(picture, n, step), 1 <= step <= n');
end
caller = 'brivel_patches';
shape = brivel_check(caller, 'N', n, 'shape');
if nargin < 3
  step = n;
end
steps = brivel_check(caller, 'STEP', step, 'steps', shape);
if ~(isnumeric(picture) || islogical(picture)) || issparse(picture) || ndims(picture) ~= 2
  error('brivel_patches: PICTURE must be a full numeric H-by-W matrix');
end
[H, W] = size(picture);
if H < shape(1) || W < shape(2)
  error('brivel_patches: the picture (%d-by-%d) is smaller than a patch (%d-by-%d)', H, W, ...
        shape(1), shape(2));
end
tops = brivel_grid_starts(H, shape(1), steps(1));
lefts = brivel_grid_starts(W, shape(2), steps(2));
% Linear index of every patch pixel: (dy, dx) of the patch at (tops(r), lefts(c)).
[dy, dx] = ndgrid(0:shape(1)-1, 0:shape(2)-1);
offsets = dy(:) + dx(:) * H;
[r, c] = ndgrid(tops, lefts);
corners = (r(:) - 1) + (c(:) - 1) * H + 1;
% reshape: for an H-by-1 picture and n = 1 the indexing alone would give a column.
patches = reshape(double(picture(offsets + corners.')), prod(shape), numel(corners));
grid = struct('rows', numel(tops), 'cols', numel(lefts), 'tops', tops, 'lefts', lefts, ...
              'n', n, 'step', step, 'height', H, 'width', W, 'patch', shape, 'steps', steps);
end

function starts = brivel_grid_starts(L, n, step)
% One-based starts of the patches along an axis of L pixels.
starts = 1:step:(L - n + 1);
if starts(end) ~= L - n + 1
  starts(end + 1) = L - n + 1;
end
end

%!test
%! A = reshape (1:48, 6, 8);
%! P = brivel_patches (A, 2);
%! assert (size (P), [4 12]);
%! assert (P(:, 1), [1; 2; 7; 8]);
%! assert (P(:, 2), [3; 4; 9; 10]);
%! assert (brivel_unpatch (P, 2, 6, 8), A);
%! [~, grid] = brivel_patches (A, 2);
%! assert ([grid.rows, grid.cols, grid.height, grid.width], [3 4 6 8]);
%! [~, grid] = brivel_patches (magic (20), 8, 3);
%! assert (grid.tops, [1 4 7 10 13]);
%!test
%! ## Sizes off the grid: a last row and column of patches at the far edges.
%! A = magic (19);
%! for step = 1:8
%!   P = brivel_patches (A, 8, step);
%!   assert (brivel_unpatch (P, 8, 19, 19, step), A);
%! endfor
%! assert (size (brivel_patches (A, 8)), [64 9]);
%! assert (brivel_patches (A, 8)(:, 2), reshape (A(9:16, 1:8), [], 1));
%! assert (brivel_patches (A, 8)(:, 3), reshape (A(12:19, 1:8), [], 1));
%!test
%! ## A column picture with n = 1: one patch per pixel, in a row.
%! A = rand (5, 1);
%! assert (brivel_patches (A, 1), A.');
%! assert (brivel_unpatch (brivel_patches (A, 1), 1, 5, 1), A);
%!test
%! ## h-by-w patches: pixels column-major within a patch, steps of their own.
%! A = reshape (1:35, 5, 7);
%! [P, grid] = brivel_patches (A, [2 3], [1 2]);
%! assert ([grid.rows, grid.cols], [4 3]);
%! assert (grid.lefts, [1 3 5]);
%! assert ([grid.patch, grid.steps], [2 3 1 2]);
%! assert (P(:, 1), [1; 2; 6; 7; 11; 12]);
%! assert (P(:, 5), reshape (A(1:2, 3:5), [], 1));
%! assert (isequal (brivel_unpatch (P, [2 3], 5, 7, [1 2]), A));
%! assert (size (brivel_patches (A, [5 1])), [5 7]);
%!error <smaller than a patch \(2-by-8\)> brivel_patches (ones (7, 7), [2 8])
%!error <STEP must be from 1 to 2 down and from 1 to 3 across> brivel_patches (ones (7, 7), [2 3], [3 1])
%!error <N must be a real number or two> brivel_patches (ones (7, 7), [2 3 4])
%!error <smaller than a patch> brivel_patches (ones (7, 9), 8)
%!error <STEP must be a whole number from 1 to 8> brivel_patches (ones (9), 8, 9)
%!error <PICTURE must be a full numeric> brivel_patches (@sin, 1)
%!error <PICTURE must be a full numeric> brivel_patches (ones (4, 4, 2), 2)
