% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_PASTE Paste patches back into a picture, every pixel the mean of its patches.
%   PICTURE = Brivel_Paste(PATCHES, HEIGHT, WIDTH, STEP)
%   PICTURE = Brivel_Paste(PATCHES, HEIGHT, WIDTH, STEP, PATCHSIZE)
%   PICTURE = Brivel_Paste(PATCHES, HEIGHT, WIDTH, STEP, PATCHSIZE, WEIGHTS)
%
%   PATCHES    M-by-P, real or complex: one patch a column, pixels in column-major order,
%              as brivel_patches(PICTURE, PATCHSIZE, STEP) cuts them from a HEIGHT-by-WIDTH
%              picture.
%   STEP       patches start every STEP pixels down and across, or [DOWN ACROSS], each from
%              1 to the patch's side along it.
%   PATCHSIZE  [h w] for h-by-w patches (h * w = M), or n for n-by-n ones; without it (or
%              with []) the patches are square, n = sqrt(M).
%   WEIGHTS    one positive finite weight a patch (a vector of P): every pixel the weighted
%              mean of its patches, m = m + (v - m) * (w / W) with W the pixel's weights so
%              far, w included (patches that agree still give their value back).
%   PICTURE    HEIGHT-by-WIDTH: every pixel the mean of the patches that cover it.
%
%   The mean is a running mean, the k-th value v of a pixel making it m = m + (v - m) / k (a
%   value equal to m leaves it as it is), so that patches that agree on a pixel give their
%   value back exactly: cutting and pasting gives the picture back bit for bit. It is the
%   mean at every size: where v - m overflows it is m + (v / k - m / k), and +Inf among
%   finite values gives +Inf, +Inf with -Inf NaN. A pixel takes its patches in the order of
%   their left edges, then their top edges (their order here), which Python's brivel.unpatch
%   follows too: both give the same bits. brivel_unpatch is the usual way to call it.
%
%   Example:
%     A = magic(20);
%     isequal(Brivel_Paste(brivel_patches(A, 8, 3), 20, 20, 3), A)   % true
%     isequal(Brivel_Paste(brivel_patches(A, [4 8], [2 8]), 20, 20, [2 8], [4 8]), A)
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also brivel_unpatch, brivel_patches, Brivel_Denoise_Picture.
function picture = Brivel_Paste(patches, height, width, step, patchSize, weights) %#ok<INUSD,STOUT>
error('Brivel_Paste: the module is not built (see build_mex) or not on the path.');
end

%!test
%! A = magic (20);
%! for step = 1:8
%!   assert (isequal (Brivel_Paste (brivel_patches (A, 8, step), 20, 20, step), A));
%! endfor
%! B = complex (rand (13, 17), rand (13, 17));
%! assert (isequal (Brivel_Paste (brivel_patches (B, 4, 3), 13, 17, 3), B));
%!test
%! ## h-by-w patches, steps of their own down and across.
%! A = reshape (1:17*23, 17, 23);
%! for shape = {[2 3], [3 2], [1 4], [5 5]}
%!   s = shape{1};
%!   for step = {1, [1 1], s, [s(1) 1], max([1 1], s - 1)}
%!     P = brivel_patches (A, s, step{1});
%!     assert (isequal (Brivel_Paste (P, 17, 23, step{1}, s), A));
%!   endfor
%! endfor
%!test
%! ## Weights: 1 and 3 over the shared column give (1 * 1 + 3 * 3) / 4.
%! P = [ones(4, 1), 3 * ones(4, 1)];
%! assert (Brivel_Paste (P, 2, 3, 1, [], [1 3]), [1 2.5 3; 1 2.5 3]);
%! A = magic (9);
%! assert (isequal (Brivel_Paste (brivel_patches (A, 3, 1), 9, 9, 1, 3, 1:49), A));
%!error <must be a real vector of 2 values> x = Brivel_Paste (ones (4, 2), 2, 3, 1, [], 1)
%!error <Weight 2 \(sixth input\) is not a positive> x = Brivel_Paste (ones (4, 2), 2, 3, 1, [], [1 0])
%!test
%! ## Two patches that disagree: their mean where they overlap.
%! P = [ones(4, 1), 3 * ones(4, 1)];
%! assert (Brivel_Paste (P, 2, 3, 1), [1 2 3; 1 2 3]);
%!test
%! ## Infinities and values whose difference overflows: the mean, in either order.
%! p = ones (4, 2); p(3, 1) = Inf;
%! assert (Brivel_Paste (p, 2, 3, 1), [1 Inf 1; 1 1 1]);
%! p = ones (4, 2); p(1, 2) = Inf;            # the later patch's
%! assert (Brivel_Paste (p, 2, 3, 1), [1 Inf 1; 1 1 1]);
%! p(3, 1) = -Inf;
%! assert (isnan (Brivel_Paste (p, 2, 3, 1)(1, 2)));
%! q = ones (4, 2); q(3, 1) = 1e308; q(1, 2) = -1e308;
%! assert (Brivel_Paste (q, 2, 3, 1), [1 0 1; 1 1 1]);
%!error <not 3> x = Brivel_Paste (ones (4, 3), 4, 4, 2)
%!error <height \(second input\) must be a real scalar> x = Brivel_Paste (ones (16, 4), [4 9], 4, 2)
%!error <step \(fourth input\) must be one real whole number, or two> x = Brivel_Paste (ones (4, 1), 2, 2, 2 + 3i)
%!error <from 1 to 2 down and from 1 to 4 across> x = Brivel_Paste (ones (8, 1), 2, 4, [3 1], [2 4])
%!error <patch size \(fifth input\) \(2-by-3\) does not fit the patches \(first input\): 8 rows> x = Brivel_Paste (ones (8, 1), 2, 4, 1, [2 3])
%!error <every 1 pixels down and 2 across, not 2> x = Brivel_Paste (ones (8, 2), 4, 4, [1 2], [2 4])
%!error <at most 6 input> x = Brivel_Paste (ones (4, 1), 2, 2, 2, 2, 2, 2)
%!error <must be a 2-D matrix> x = Brivel_Paste (ones (4, 1, 2), 2, 2, 2)
%!error <n\^2 rows \(n-by-n patches\), or the patch size> x = Brivel_Paste (ones (5, 1), 4, 4, 2)
%!error <from 1 to 2> x = Brivel_Paste (ones (4, 1), 4, 4, 3)
%!error <smaller than a patch> x = Brivel_Paste (ones (4, 1), 1, 4, 2)
%!error <is too large> x = Brivel_Paste (ones (1, 0), 2^40, 2^40, 1)
