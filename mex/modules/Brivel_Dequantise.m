% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_DEQUANTISE The values back from Brivel_Quantise, with a reconstruction offset.
%   VALUES = BRIVEL_DEQUANTISE(Q, STEP)
%   VALUES = BRIVEL_DEQUANTISE(Q, STEP, OFFSET)
%
%   Q        a real matrix of whole numbers below 2^53 in size.
%   STEP     the quantiser's step, finite and > 0.
%   OFFSET   from -0.5 to 0.5 (default 0): where in its bin a value comes back, toward zero
%            when below 0 (most of a bin's values lie there).
%
%   VALUES   the same size as Q: sign(q) * (|q| + OFFSET) * STEP, 0 where q is 0.
%
%   Without an output variable VALUES goes to ans. Errors: 2 or 3 inputs, 0 or 1 output,
%   full double matrices, Q real whole numbers below 2^53, STEP finite and > 0, OFFSET a real
%   scalar from -0.5 to 0.5, every value finite.
%
%   Example:
%     R = Brivel_Dequantise(Brivel_Quantise(C, 20, 0.35), 20, -0.05);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Quantise, Brivel_Decode_Stream.
function values = Brivel_Dequantise(q, step, offset) %#ok<INUSD,STOUT>
error('Brivel_Dequantise: the module is not built (see build_mex) or not on the path.');
end

%!assert (Brivel_Dequantise ([-2 0 3], 10), [-20 0 30])
%!assert (Brivel_Dequantise ([-2 0 3], 10, -0.25), [-17.5 0 27.5])
%!error <quantised values \(first input\) must be whole numbers \(entry 2 is 0.5\)> Brivel_Dequantise ([1 0.5], 1)
%!error <reconstruction offset \(third input\) must be from -0.5 to 0.5> Brivel_Dequantise (1, 1, -1)
%!error <reconstructs entry 1 \(1e\+15\) beyond the largest double> Brivel_Dequantise (1e15, 1e300)
