% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_PICK_DIR_RATED Pick_Dir with its scores, and a choice that weighs each direction's bits.
%   [DIRECTIONS, SCORES] = BRIVEL_PICK_DIR_RATED(PATCHES, TABLE, K, LEVEL)
%   [DIRECTIONS, SCORES] = BRIVEL_PICK_DIR_RATED(PATCHES, TABLE, K, LEVEL, LAMBDA, BITS)
%
%   PATCHES, TABLE, K, LEVEL  as for Pick_Dir, read and checked the same way.
%   LAMBDA   rate weight, a finite real number >= 0 (default 0).
%   BITS     1-by-D (or D-by-1) finite values >= 0: what coding direction d costs, in bits
%            (e.g. -log2 of its share of the patches); empty or left out: none.
%
%   SCORES   D-by-N: SCORES(d, i) is the score Pick_Dir compares, the sum of the K largest
%            squared Haar coefficients of patch i read along column d, largest first. It is
%            the energy the K kept coefficients keep, so sum(PATCHES(:, i).^2) - SCORES(d, i)
%            is the error of keeping them (the distortion).
%   DIRECTIONS  1-by-N, ONE-based: the column of the highest SCORES(d, i) - LAMBDA * BITS(d)
%            (distortion + LAMBDA x rate at its smallest), ties to the lower number, a NaN
%            never winning; the comparison starts from column 1 at score 0, as Pick_Dir's
%            does. Without LAMBDA or BITS, DIRECTIONS is Pick_Dir's answer, bit for bit.
%
%   Without an output variable the directions go to ans. Errors: Pick_Dir's for the first
%   four inputs, then a LAMBDA that is not a finite real number >= 0, BITS that are not D
%   finite real values >= 0, more than 2 outputs. An error creates no output.
%
%   Example: prefer the row scan (column 1) unless another pays for its 3 bits.
%     T = brivel_direction_table(8, 8);
%     P = brivel_patches(brivel_test_image(64), 8);
%     [d, S] = Brivel_Pick_Dir_Rated(P, T, 8, 6, 20^2, [0, 3 * ones(1, 7)]);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Pick_Dir, Brivel_Coded_Rate, brivel_approximate.
function [directions, scores] = Brivel_Pick_Dir_Rated(patches, table, k, level, lambda, bits) %#ok<INUSD,STOUT>
error('Brivel_Pick_Dir_Rated: the module is not built (see build_mex) or not on the path.');
end

%!test
%! T = brivel_direction_table (8, 8);
%! P = brivel_patches (brivel_test_image (64), 8) + 0.25 * randn (64, 64);
%! [d, S] = Brivel_Pick_Dir_Rated (P, T, 8, 6);
%! assert (isequal (d, Pick_Dir (P, T, 8, 6)));
%! assert (size (S), [8 64]);
%! [~, best] = max (S, [], 1);
%! assert (isequal (best, d));
%! assert (isequal (Brivel_Pick_Dir_Rated (P, T, 8, 6, 0, ones (1, 8)), d));
%! ## A large weight on every other column keeps column 1.
%! assert (all (Brivel_Pick_Dir_Rated (P, T, 8, 6, 1e9, [0, ones(1, 7)]) == 1));
%! ## A moderate one: the choice maximises score - lambda * bits.
%! bits = [0, 3 * ones(1, 7)];
%! r = Brivel_Pick_Dir_Rated (P, T, 8, 6, 50, bits);
%! [~, expected] = max (S - 50 * bits', [], 1);
%! assert (isequal (r, expected));
%! assert (any (r ~= d) && any (r == 1 & d ~= 1));
%!test
%! Brivel_Pick_Dir_Rated ((1:4)', [1 1; 3 2; 2 3; 4 4], 2, 2);
%! assert (ans, 2);
%!error <at most 2 output> [a, b, c] = Brivel_Pick_Dir_Rated (1, 1, 1, 1)
%!error <rate weight lambda \(fifth input\) must be finite and .= 0> Brivel_Pick_Dir_Rated (1, 1, 1, 1, -1)
%!error <direction bits \(sixth input\) must be 2 real values> Brivel_Pick_Dir_Rated (ones (2, 1), [1 1; 2 2], 1, 1, 1, 1)
%!error <(entry 2 is not)> Brivel_Pick_Dir_Rated (ones (2, 1), [1 1; 2 2], 1, 1, 1, [0 NaN])
%!error <Number of pixels in a patch> Brivel_Pick_Dir_Rated (ones (2, 1), 1, 1, 1)
