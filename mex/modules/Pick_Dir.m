% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%PICK_DIR Pick, for every patch, the direction whose Haar transform packs the most energy.
%   DIRECTIONS = PICK_DIR(PATCHES, TABLE, K, LEVEL)
%
%   PATCHES  M-by-N double matrix, one patch of M pixels per column (for a complex matrix
%            the real part is used).
%   TABLE    M-by-D double matrix of directions: column d is an ordering of the M pixels,
%            its entries the pixel numbers 1 .. M (see brivel_direction_table).
%   K        number of coefficients kept: a direction scores the sum of its K largest
%            squared Haar coefficients. Truncated toward zero; K <= 0 scores 0, K > M
%            counts all M.
%   LEVEL    Haar decomposition level, truncated toward zero; Inf is the full
%            decomposition, 0 or less none.
%
%   DIRECTIONS  1-by-N row: for each patch the ONE-based number 1 .. D of the winning table
%            column. Ties go to the lower number; a patch whose every score is 0 (a zero
%            patch, K <= 0, a table with no columns) gets 1. The transforms take ZERO-based
%            direction values: pass DIRECTIONS - 1 to Brivel_Forward_Complex.
%
%   Errors: exactly 4 inputs and 1 output; TABLE must have M rows; every argument a full
%   (not sparse) double matrix; K and LEVEL not empty and not NaN; every TABLE entry must
%   truncate to a pixel number 1 .. M. An error creates no output.
%
%   Threads: a large call is split over threads. The environment variable
%   BRIVEL_NUM_THREADS sets their number (a positive integer; 1 keeps the call on the
%   calling thread); unset or empty means every CPU the process may run on, and so does
%   any other setting, with a warning (id brivel:threadSetting, once). Results are the same
%   bits for any number. The module's worker threads end when it is cleared; a forked
%   process (fork, parcellfun) starts its own. Under parfor, parcellfun or a cluster of
%   your own, give each worker one thread: setenv('BRIVEL_NUM_THREADS', '1').
%
%   Example:
%     T = brivel_direction_table(8, 8);
%     P = brivel_patches(picture, 8);
%     d = Pick_Dir(P, T, 8, 6);
%     C = Brivel_Forward_Complex(P, d - 1, T, 6);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Forward_Complex, Brivel_Backward_Complex, brivel_direction_table.
function directions = Pick_Dir(patches, table, k, level) %#ok<INUSD,STOUT>
error('Pick_Dir: the module is not built (see build_mex) or not on the path.');
end

%!test
%! p = [1; 2; 3; 4];
%! assert (Pick_Dir (p, [1 1; 2 3; 3 2; 4 4], 2, 2), 1);
%! assert (Pick_Dir (p, [1 1; 3 2; 2 3; 4 4], 2, 2), 2);
%!test
%! T = brivel_direction_table (8, 8);
%! P = brivel_patches (brivel_test_image (64), 8);
%! d = Pick_Dir (P, T, 8, 6);
%! assert (size (d), [1 64]);
%! assert (all (d >= 1 & d <= 8 & d == fix (d)));
%!error <at least 4 input> Pick_Dir (1, 1, 1)
%!error <at most 1 output parameters allowed> [a, b] = Pick_Dir (1, 1, 1, 1)
