% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_CODED_RATE Bits that quantised coefficients and directions would cost coded.
%   BITS = BRIVEL_CODED_RATE(COEFFICIENTS, STEP)
%   BITS = BRIVEL_CODED_RATE(COEFFICIENTS, STEP, DIRECTIONS)
%
%   COEFFICIENTS  M-by-N real finite matrix, one patch's coefficients a column (of any
%            transform: Brivel_Forward_Complex, a block DCT, ...).
%   STEP     the uniform quantiser's step, finite and > 0: c is coded as round(c / STEP)
%            (halves away from zero).
%   DIRECTIONS  N values, one a patch (any numbering), coded with a model of their own.
%
%   BITS     1-by-2: [coefficient bits, direction bits]. Each coefficient position (row of
%            COEFFICIENTS) has its own zeroth-order model: its N quantised values cost
%            sum over its symbols s of count(s) * log2(N / count(s)) bits, an ideal
%            adaptive coder's rate on a stationary source. Positions are summed in order,
%            each one's symbols in ascending order, with the toolkit's own log2: the same
%            bits on every machine. Divide by the pixels for bits a pixel.
%
%   Without an output variable BITS goes to ans. Errors: 2 or 3 inputs, 0 or 1 output,
%   full double matrices, COEFFICIENTS real and finite, STEP finite and > 0, DIRECTIONS N
%   values without NaN.
%
%   Example:
%     P = brivel_patches(brivel_test_image(256), 8);
%     T = brivel_direction_table(8, 8);
%     d = Pick_Dir(P, T, 8, 6);
%     bits = Brivel_Coded_Rate(Brivel_Forward_Complex(P, d - 1, T, 6), 20, d);
%     bpp = sum(bits) / 256^2
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Pick_Dir_Rated, Brivel_Keep, brivel_approximate.
function bits = Brivel_Coded_Rate(coefficients, step, directions) %#ok<INUSD,STOUT>
error('Brivel_Coded_Rate: the module is not built (see build_mex) or not on the path.');
end

%!test
%! ## Two positions: one constant (0 bits), one half 0 and half 1 (1 bit a patch).
%! C = [5 5 5 5; 0 0 1 1];
%! assert (Brivel_Coded_Rate (C, 1), [4 0]);
%! assert (Brivel_Coded_Rate (C, 1, [1 2 3 4]), [4 8]);
%! assert (Brivel_Coded_Rate (C, 4), [0 0]);   # at step 4 every value rounds to 1 or 0 by row
%!test
%! ## Against entropy by counting, on random integers.
%! rand ("seed", 3);
%! C = floor (8 * rand (5, 300)) - 4;
%! expected = 0;
%! for j = 1:5
%!   counts = accumarray (C(j, :)' + 5, 1);
%!   counts = counts(counts > 0);
%!   expected += sum (counts .* log2 (300 ./ counts));
%! endfor
%! bits = Brivel_Coded_Rate (C, 1);
%! assert (bits(1), expected, 1e-9);
%!error <quantiser step \(second input\) must be finite and . 0> Brivel_Coded_Rate (1, 0)
%!error <coefficients \(first input\) must be finite> Brivel_Coded_Rate ([1 NaN], 1)
%!error <step \(second input\) 1e-10 codes coefficients up to 1.798e\+298 in size; entry 4 is 4e\+300> Brivel_Coded_Rate ([1e300 2e300 3e300 4e300], 1e-10)
%!error <codes coefficients up to> Brivel_Coded_Rate ([0 10; 0 0], 5e-324)
%!assert (Brivel_Coded_Rate ([1e300 2e300 3e300 4e300], 1e280), [8 0])
%!error <directions \(third input\) must be 2 real values> Brivel_Coded_Rate ([1 2], 1, 1)
%!error <at least 2 input> Brivel_Coded_Rate (1)
