% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_KEEP Keep the largest coefficients of every patch or of a whole call, or threshold them.
%   KEPT = Brivel_Keep(C, RULE, VALUE)
%   KEPT = Brivel_Keep(C, RULE, VALUE, EXEMPT)
%   KEPT = Brivel_Keep(C, 5, SIGMA, EXEMPT, G)
%
%   C       M-by-N coefficients (a patch a column), real or complex; a 2-D matrix.
%   RULE    1: keep the VALUE largest of every patch; 2: keep the VALUE largest of the whole
%           matrix (a budget); 3: hard threshold, keep |c| > VALUE; 4: soft threshold,
%           shrink every |c| > VALUE by VALUE towards 0 (c - VALUE*sign(c); complex c scaled
%           by (|c| - VALUE)/|c|) and drop the rest; 5: Wiener shrinkage, every c times
%           the gain g^2 / (g^2 + SIGMA^2) of G's coefficient g at its place, taken as
%           1 / (1 + (SIGMA/|g|)^2) (no square overflows: 1 for SIGMA = 0, 0 for g = 0).
%   VALUE   the count (truncated toward zero; Inf keeps all) or the threshold; not negative,
%           not NaN. RULE, VALUE and EXEMPT are real scalars.
%   EXEMPT  the leading coefficients of every patch kept as they are, outside the rule (the
%           coarsest approximations, say); default 0.
%   G       (rule 5 only) M-by-N real, without NaN: a guide's coefficients at the same
%           places (the same patches of a first estimate, transformed along the same
%           directions). A gain of 0 drops a coefficient, an infinite one too.
%   KEPT    M-by-N, complex when C is: kept coefficients as they are, the others 0.
%
%   Size is |c|: sqrt(re^2 + im^2) for complex c, compared without overflow or underflow at
%   every size (from the smallest subnormal to the largest double). Ties keep the
%   earlier coefficient (for RULE 2, earlier patches first), so exactly VALUE are kept
%   whenever there are that many; a NaN coefficient is always kept and counts toward no
%   VALUE. The work is split over threads (BRIVEL_NUM_THREADS, as for Pick_Dir); results do
%   not depend on the thread count. Python's brivel.keep gives the same bits.
%
%   Example:
%     T = brivel_direction_table(8, 8);
%     P = brivel_patches(picture, 8);
%     d = Pick_Dir(P, T, 8, 6);
%     C = Brivel_Forward_Complex(P, d - 1, T, 6);
%     R = Brivel_Backward_Complex(Brivel_Keep(C, 1, 8), d - 1, T, 6);   % 8 a patch
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Forward_Complex, Brivel_Backward_Complex, Pick_Dir.
function kept = Brivel_Keep(coefficients, rule, value, exempt, guide) %#ok<INUSD,STOUT>
error('Brivel_Keep: the module is not built (see build_mex) or not on the path.');
end

%!test
%! ## Wiener: g^2 / (g^2 + sigma^2), the exempt coefficient as it is.
%! C = [3; -4; 0.5; 1];
%! assert (Brivel_Keep (C, 5, 1, 0, [3; 0; 1; 1]), [2.7; 0; 0.25; 0.5], 1e-15);
%! assert (Brivel_Keep (C, 5, 1, 1, [0; 0; 1; 1]), [3; 0; 0.25; 0.5], 1e-15);
%! assert (Brivel_Keep (C, 5, 0, 0, zeros (4, 1)), C);
%!error <needs the guide's coefficients> x = Brivel_Keep ([1; 2], 5, 1)
%!error <go with rule 5 only> x = Brivel_Keep ([1; 2], 3, 1, 0, [1; 2])
%!error <guide's coefficients \(fifth input\) hold a NaN at \(2, 1\)> x = Brivel_Keep ([1; 2], 5, 1, 0, [1; NaN])
%!assert (Brivel_Keep ([Inf; -Inf; Inf; 2], 5, 1, 0, [0; 0; 1; 1]), [0; 0; Inf; 1])
%!test
%! C = [3 -1; -4 2; 0.5 -2; 1 2];
%! assert (Brivel_Keep (C, 1, 2), [3 0; -4 2; 0 -2; 0 0]);        # ties: the earlier first
%! assert (Brivel_Keep (C, 2, 3), [3 0; -4 0; 0 0; 0 0] + [0 0; 0 2; 0 0; 0 0]);
%! assert (Brivel_Keep (C, 3, 1.5), [3 0; -4 2; 0 -2; 0 2]);
%! assert (Brivel_Keep (C, 4, 1.5), [1.5 0; -2.5 0.5; 0 -0.5; 0 0.5]);
%! assert (Brivel_Keep (C, 1, 0, 1), [3 -1; 0 0; 0 0; 0 0]);
%! assert (Brivel_Keep (C, 1, Inf), C);
%!test
%! C = complex ([3; 0; 1], [4; 1; NaN]);
%! K = Brivel_Keep (C, 1, 1);
%! assert (real (K), [3; 0; 1]);
%! assert (imag (K), [4; 0; NaN]);
%! assert (Brivel_Keep (C, 4, 4), complex ([0.6; 0; 1], [0.8; 0; NaN]), 1e-15);
%!test
%! ## Sizes whose squares overflow or underflow.
%! assert (Brivel_Keep ([1e200; 1e201], 1, 1), [0; 1e201]);
%! assert (Brivel_Keep ([1e-200; 3e-200], 1, 1), [0; 3e-200]);
%! assert (Brivel_Keep ([1e200 1e201], 2, 1), [0 1e201]);
%! C = complex ([1e200; 1e201], [1; 1]);
%! assert (Brivel_Keep (C, 3, 5e200), complex ([0; 1e201], [0; 1]));
%! assert (Brivel_Keep (C, 4, 5e200), complex ([0; 5e200], [0; 0.5]), 1e186);
%!error <The rule \(second input\) must be 1> x = Brivel_Keep (1, 6, 1)
%!error <The rule \(second input\) must be a real scalar> x = Brivel_Keep (1, [1 9], 1)
%!error <third input\) must be a real scalar> x = Brivel_Keep (1, 1, 1 + 2i)
%!error <must be a 2-D matrix> x = Brivel_Keep (ones (2, 2, 2), 1, 1)
%!error <The threshold \(third input\) is negative!> x = Brivel_Keep (1, 3, -1)
%!error <The kept count or threshold \(third input\) is NaN!> x = Brivel_Keep (1, 1, NaN)
