% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_FORWARD_COMPLEX Haar coefficients of every patch read along its direction.
%   COEFFICIENTS = BRIVEL_FORWARD_COMPLEX(PATCHES, GEOMETRY, TABLE, LEVEL)
%
%   PATCHES   M-by-N double matrix, one patch per column, real or complex.
%   GEOMETRY  one direction value per patch, N columns (its first N stored values are
%             read). A value counts from ZERO: g selects table column g+1 (Pick_Dir's
%             result minus 1). Fractional values read table entries trunc(g*M + j), which
%             may run across two columns; every such entry must lie inside the table.
%   TABLE     M-by-D double matrix of directions, entries the pixel numbers 1 .. M.
%   LEVEL     Haar decomposition level, truncated toward zero; Inf is the full
%             decomposition, 0 or less only reorders.
%
%   COEFFICIENTS  M-by-N, complex exactly when PATCHES is: column i holds the Haar
%             coefficients of patch i read in its direction's pixel order (approximations
%             first, then details from the coarsest level to the finest); real and
%             imaginary parts are transformed separately.
%
%   Errors: 4 inputs (the fourth, the level, is required) and 1 output; GEOMETRY must have
%   N columns and hold N values, TABLE M rows; every argument a full (not sparse) double
%   matrix; LEVEL not empty and not NaN; every TABLE entry a pixel number 1 .. M; every
%   direction value finite and inside the table. An error creates no output.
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
%     Q = Brivel_Backward_Complex(C, d - 1, T, 6);   % Q equals P up to rounding
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Backward_Complex, Pick_Dir, brivel_direction_table.
function coefficients = Brivel_Forward_Complex(patches, geometry, table, level) %#ok<INUSD,STOUT>
error('Brivel_Forward_Complex: the module is not built (see build_mex) or not on the path.');
end

%!test
%! t = [1 1; 2 3; 3 2; 4 4];
%! c = Brivel_Forward_Complex (complex ([1; 2; 3; 4], [0.5; 0; 0; 0]), 1, t, 2);
%! assert (real (c), [5; -1; -sqrt(2); -sqrt(2)], 1e-15);
%! assert (imag (c), [0.25; 0.25; sqrt(2)/4; 0], 1e-15);
%!error <fourth input> Brivel_Forward_Complex (1, 0, 1)
