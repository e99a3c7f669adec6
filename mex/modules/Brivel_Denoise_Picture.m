% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_DENOISE_PICTURE Denoise a picture by direction-adaptive Haar transforms of its patches.
%   OUT = Brivel_Denoise_Picture(PICTURE, TABLE, STEP, K, LEVEL, RULE, VALUE)
%   OUT = Brivel_Denoise_Picture(PICTURE, TABLE, STEP, K, LEVEL, RULE, VALUE, EXEMPT)
%   OUT = Brivel_Denoise_Picture(..., EXEMPT, PATCHSIZE, GUIDE, WEIGHTING, PROGRESS)
%   OUT = Brivel_Denoise_Picture(..., PROGRESS, CANDIDATES, CHOICE)
%   [OUT, DIRECTIONS] = Brivel_Denoise_Picture(...)
%
%   PICTURE  H-by-W real double matrix without NaN or Inf, at least one patch in size, no
%            value beyond sqrt(realmax) / (2 sqrt(M)) in size (8.4e152 for 8-by-8 patches:
%            the squares that score the directions would overflow), sqrt(M) times less
%            with RULE 6 (1.05e152), whose second stage picks on the first's picture.
%   TABLE    M-by-D real direction table for h-by-w patches (M = h * w), every column a
%            permutation of the pixels 1 .. M (brivel_direction_table makes one).
%   STEP     patches start every STEP pixels down and across, or [DOWN ACROSS], 1 .. h
%            down and 1 .. w across (1: every position); a last row and column of patches
%            end at the far edges (see brivel_patches).
%   PATCHSIZE  [h w], or n for n-by-n patches; without it (or []) the patches are
%            square, n = sqrt(M).
%   GUIDE    [] or an H-by-W real picture (a first estimate, say): directions are picked
%            on its patches, and rule 5's gains come from its coefficients along them.
%   WEIGHTING  0 (default): every pixel the plain mean of its patches; 1: each patch
%            weighted by the inverse of what is left of it (its coefficients not zero, or
%            for Wiener its gains' squared sum, exempt ones counting 1; at least 1), as
%            Brivel_Paste's WEIGHTS.
%   PROGRESS 0 (default) or 1: print how far the call has got, at most every tenth of its work
%            (the result does not change). EXEMPT to CHOICE may be []. Ctrl-C stops the
%            call where it is, without an output.
%   CANDIDATES  what a patch may be transformed by: 0 (default) TABLE's directions, 1 those
%            and the block's 2-D DCT (Brivel_Block_Transform's kind 2, candidate D + 1), 2
%            the 2-D DCT alone. With RULE 6 one code is the second stage's (the first then
%            takes 0), or [FIRST SECOND], FIRST 0 or 2.
%   CHOICE   how a patch's candidate is chosen: 0 (default) Pick_Dir's, the most energy in
%            the K largest; 1 the least expected error of the Wiener shrinkage, the sum of
%            the gains of GUIDE's coefficients from EXEMPT on (the shrinkage's squared error
%            over SIGMA^2, were the guide clean), ties to the lower number: for RULE 5 or the
%            second stage of RULE 6 only, and needed by CANDIDATES 1.
%   K, LEVEL Pick_Dir's kept count and the Haar level, as Pick_Dir reads them.
%   RULE     what is kept of every patch's coefficients, as Brivel_Keep's rules 1 (the
%            VALUE largest), 3 (hard threshold at VALUE), 4 (soft threshold at VALUE) or 5
%            (Wiener shrinkage with noise sigma VALUE by GUIDE's coefficients); or 6: two
%            stages, VALUE = [T SIGMA]: a first with a hard threshold at T, then a second
%            with Wiener shrinkage with SIGMA, guided by the first's picture (no GUIDE).
%   EXEMPT   the leading coefficients of every patch the rule leaves as they are (the
%            coarsest approximations, say); default 0.
%            K, LEVEL, RULE, VALUE and EXEMPT are real scalars.
%   OUT      H-by-W: every pixel the mean of its patches after the rule.
%   DIRECTIONS  1-by-P, one-based: the direction picked for every patch (of two stages,
%            the second's, on the first's picture; D + 1: the 2-D DCT), in brivel_patches'
%            order; asking for them changes nothing of OUT.
%
%   Every patch is read along the direction Pick_Dir picks for it, transformed, kept or
%   thresholded, transformed back and pasted back by averaging (cycle spinning). The result
%   is bit for bit that of brivel_unpatch(Brivel_Backward_Complex(Brivel_Keep(
%   Brivel_Forward_Complex(P, d - 1, TABLE, LEVEL), RULE, VALUE, EXEMPT), d - 1, TABLE,
%   LEVEL), [h w], H, W, STEP) with P = brivel_patches(PICTURE, [h w], STEP), d = Pick_Dir(P,
%   TABLE, K, LEVEL), but the picture is worked through in strips, so that memory stays
%   within a few copies of it, and every stage uses the module's threads. A DCT patch goes
%   through Brivel_Block_Transform(P, 2, [h w]) and its inverse instead. Python's
%   brivel.denoise gives the same bits. brivel_denoise chooses these settings from the noise
%   level.
%
%   Example:
%     T = brivel_direction_table(8, 8);
%     out = Brivel_Denoise_Picture(noisy, T, 2, 8, 6, 3, 3.3 * sigma, 1);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also brivel_denoise, Brivel_Keep, Pick_Dir, brivel_patches.
function out = Brivel_Denoise_Picture(picture, table, step, k, level, rule, value, exempt, patchSize, guide, weighting, progress) %#ok<INUSD,STOUT>
error('Brivel_Denoise_Picture: the module is not built (see build_mex) or not on the path.');
end

%!test
%! randn ("state", 4);
%! A = brivel_test_image (41)(1:37, :) + 5 * randn (37, 41);
%! T = brivel_direction_table (4, 4);
%! for step = [1 3 4]
%!   P = brivel_patches (A, 4, step);
%!   d = Pick_Dir (P, T, 4, Inf);
%!   C = Brivel_Keep (Brivel_Forward_Complex (P, d - 1, T, Inf), 3, 10, 1);
%!   expected = brivel_unpatch (Brivel_Backward_Complex (C, d - 1, T, Inf), 4, 37, 41, step);
%!   assert (isequal (Brivel_Denoise_Picture (A, T, step, 4, Inf, 3, 10, 1), expected));
%! endfor
%!test
%! ## h-by-w patches, a step of their own down and across: the separate calls' bits too.
%! randn ("state", 5);
%! A = brivel_test_image (41)(1:30, :) + 5 * randn (30, 41);
%! warning ("off", "brivel:repeatedScans", "local");
%! for shape = {[2 4], [4 2], [3 5]}
%!   s = shape{1};
%!   T = brivel_direction_table (s, 4);
%!   for step = {1, [1 2], s}
%!     P = brivel_patches (A, s, step{1});
%!     d = Pick_Dir (P, T, 3, Inf);
%!     C = Brivel_Keep (Brivel_Forward_Complex (P, d - 1, T, Inf), 3, 10, 1);
%!     expected = brivel_unpatch (Brivel_Backward_Complex (C, d - 1, T, Inf), s, 30, 41, step{1});
%!     assert (isequal (Brivel_Denoise_Picture (A, T, step{1}, 3, Inf, 3, 10, 1, s), expected));
%!   endfor
%! endfor
%!test
%! ## A guide, Wiener shrinkage, weights, two stages: the separate calls' bits.
%! randn ("state", 7);
%! A = brivel_test_image (41)(1:33, 1:38) + 15 * randn (33, 38);
%! G = brivel_test_image (41)(1:33, 1:38);
%! T = brivel_direction_table (8, 8);
%! P = brivel_patches (A, 8, 2);
%! Q = brivel_patches (G, 8, 2);
%! d = Pick_Dir (Q, T, 8, Inf);
%! C = Brivel_Keep (Brivel_Forward_Complex (P, d - 1, T, Inf), 5, 15, 1, ...
%!                  Brivel_Forward_Complex (Q, d - 1, T, Inf));
%! expected = brivel_unpatch (Brivel_Backward_Complex (C, d - 1, T, Inf), 8, 33, 38, 2);
%! assert (isequal (Brivel_Denoise_Picture (A, T, 2, 8, Inf, 5, 15, 1, [], G), expected));
%! first = Brivel_Denoise_Picture (A, T, 2, 8, Inf, 3, 50, 1, [], [], 1);   # both stages weighted
%! second = Brivel_Denoise_Picture (A, T, 2, 8, Inf, 5, 15, 1, [], first, 1);
%! assert (isequal (Brivel_Denoise_Picture (A, T, 2, 8, Inf, 6, [50 15], 1, [], [], 1), second));
%!test
%! ## Nothing dropped: every patch comes back, and so does the picture.
%! A = magic (12);
%! assert (Brivel_Denoise_Picture (A, brivel_direction_table (4, 3), 2, 4, 2, 3, 0), A, 1e-12);
%!error <must be real> x = Brivel_Denoise_Picture (complex (ones (8)), brivel_direction_table (4, 2), 1, 4, 2, 3, 1)
%!error <NaN or an infinite value at \(1, 3\)> x = Brivel_Denoise_Picture ([1 1 NaN 1; ones(3, 4)], brivel_direction_table (2, 2), 1, 4, 2, 3, 1)
%!error <smaller than a patch \(8-by-8\)> x = Brivel_Denoise_Picture (ones (7, 9), brivel_direction_table (8, 2), 1, 4, 2, 3, 1)
%!error <step \(third input\) must be a whole number from 1 to 4> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), 5, 4, 2, 3, 1)
%!error <n\^2 rows> x = Brivel_Denoise_Picture (ones (8), ones (5, 1), 1, 4, 2, 3, 1)
%!error <patch size \(ninth input\) \(2-by-3\) does not fit the Table> x = Brivel_Denoise_Picture (ones (8), ones (5, 1), 1, 4, 2, 3, 1, 0, [2 3])
%!error <smaller than a patch \(2-by-9\)> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table ([2 9], 2), 1, 4, 2, 3, 1, 0, [2 9])
%!error <not a permutation> x = Brivel_Denoise_Picture (ones (8), ones (4, 1), 1, 4, 2, 3, 1)
%!error <rule \(sixth input\) must be 1> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), 1, 4, 2, 2, 1)
%!error <needs a guide> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), 1, 4, 2, 5, 1)
%!error <must be \[threshold sigma\]> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), 1, 4, 2, 6, 1)
%!error <value too large to transform at \(1, 1\)> x = Brivel_Denoise_Picture (1e308 * ones (8), brivel_direction_table (4, 2), 1, 4, 2, 3, 1)
%!error <must be a 2-D matrix> x = Brivel_Denoise_Picture (ones (8, 8, 3), brivel_direction_table (4, 2), 1, 4, 2, 3, 1)
%!error <step \(third input\) must be a whole number from 1 to 4> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), [2 99], 4, 2, 3, 1)
%!error <step \(third input\) must be one real whole number, or two> x = Brivel_Denoise_Picture (ones (8), brivel_direction_table (4, 2), [1 1 1], 4, 2, 3, 1)
%!error <Table \(second input\) must be real> x = Brivel_Denoise_Picture (ones (8), complex (brivel_direction_table (4, 2), 1), 1, 4, 2, 3, 1)
