% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_QUANTISE Uniform quantisation with a rounding offset (a dead zone).
%   Q = BRIVEL_QUANTISE(VALUES, STEP)
%   Q = BRIVEL_QUANTISE(VALUES, STEP, ROUNDING)
%
%   VALUES    a real finite matrix, |VALUES| / STEP below 2^53.
%   STEP      the quantiser's step, finite and > 0.
%   ROUNDING  from 0 to 0.5 (default 0.5, plain rounding with halves away from zero, what
%             round(VALUES / STEP) gives); below 0.5 the zero bin widens (a dead zone).
%
%   Q         the same size as VALUES: sign(c) * (floor(x) + 1) where x - floor(x) >=
%             1 - ROUNDING, else sign(c) * floor(x), x = |c| / STEP. x is the double quotient
%             and x - floor(x) is exact, so a value on a bin's edge goes up on every machine.
%
%   Without an output variable Q goes to ans. Errors: 2 or 3 inputs, 0 or 1 output, full
%   double matrices, VALUES real and finite and within 2^53 steps, STEP finite and > 0,
%   ROUNDING a real scalar from 0 to 0.5.
%
%   Example:
%     C = Brivel_Block_Transform(brivel_patches(brivel_test_image(64), 8), 2);
%     q = Brivel_Quantise(C, 20, 0.35);
%     R = Brivel_Dequantise(q, 20);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Dequantise, Brivel_Coded_Rate, Brivel_Encode_Picture.
function q = Brivel_Quantise(values, step, rounding) %#ok<INUSD,STOUT>
error('Brivel_Quantise: the module is not built (see build_mex) or not on the path.');
end

%!assert (Brivel_Quantise ([-2.5 -0.5 0.5 1.49 2.5], 1), [-3 -1 1 1 3])
%!assert (Brivel_Quantise ([0.6 0.7 1.6 -1.7], 1, 0.35), [0 1 1 -2])
%!test
%! ## Plain rounding is round(c / step), on random values of every size.
%! rand ("seed", 5);
%! c = (rand (40, 30) - 0.5) .* 10 .^ (10 * rand (40, 30));
%! assert (Brivel_Quantise (c, 0.37), round (c / 0.37));
%!error <rounding \(third input\) must be from 0 to 0.5> Brivel_Quantise (1, 1, 0.6)
%!error <values \(first input\) must be finite> Brivel_Quantise ([1 Inf], 1)
%!error <step \(second input\) 1 quantises values below 9.007e\+15 in size; entry 2 is 1e\+16> Brivel_Quantise ([1 1e16], 1)
%!error <at least 2 input> Brivel_Quantise (1)
