% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_BACKWARD_COMPLEX Patches back from their direction-ordered Haar coefficients.
%   PATCHES = BRIVEL_BACKWARD_COMPLEX(COEFFICIENTS, GEOMETRY, TABLE, LEVEL)
%
%   The inverse of Brivel_Forward_Complex for the same GEOMETRY, TABLE and LEVEL, for every
%   patch size and level: each column is synthesised to LEVEL and its values put back at
%   the pixel positions of the table column its ZERO-based direction value selects.
%
%   COEFFICIENTS  M-by-N double matrix, real or complex (as Brivel_Forward_Complex returns).
%   GEOMETRY, TABLE, LEVEL  as for Brivel_Forward_Complex.
%
%   PATCHES  M-by-N, complex exactly when COEFFICIENTS is. With table columns that are not
%            permutations, a pixel position a column does not name keeps the value an
%            earlier patch of the same call put there (0 for the first).
%
%   Errors: as for Brivel_Forward_Complex.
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
%     C = Brivel_Forward_Complex(P, g, T, 6);
%     C(abs(C) < 1) = 0;                        % keep the large coefficients
%     Q = Brivel_Backward_Complex(C, g, T, 6);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Forward_Complex, Pick_Dir, brivel_direction_table.
function patches = Brivel_Backward_Complex(coefficients, geometry, table, level) %#ok<INUSD,STOUT>
error('Brivel_Backward_Complex: the module is not built (see build_mex) or not on the path.');
end

%!test
%! t = [1 1; 2 3; 3 2; 4 4];
%! p = complex ([1; 2; 3; 4], [0.5; 0; 0; 0]);
%! b = Brivel_Backward_Complex (Brivel_Forward_Complex (p, 1, t, 2), 1, t, 2);
%! assert (b, p, 2e-15);
%!test
%! ## Any patch size and level, not only multiples of 2^level.
%! p = rand (12, 5); t = [(1:12)' (12:-1:1)']; g = [0 1 1 0 1];
%! for level = [0 1 2 3 5 Inf]
%!   assert (Brivel_Backward_Complex (Brivel_Forward_Complex (p, g, t, level), g, t, level), p, 1e-12);
%! endfor
