% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_BLOCK_TRANSFORM Whole-block transforms: the scan, the 2-D DCT, the 2-D Haar, Bior1.5.
%   C = BRIVEL_BLOCK_TRANSFORM(P, KIND)
%   C = BRIVEL_BLOCK_TRANSFORM(P, KIND, PATCHSIZE, LEVEL)
%   P = BRIVEL_BLOCK_TRANSFORM(C, KIND, PATCHSIZE, LEVEL, 1)
%
%   P          M-by-N real finite matrix, one h-by-w block a column (as brivel_patches cuts
%              them, pixel (r, c) at r + (c-1) h).
%   KIND       1: the 1-D Haar transform of the block read row by row (the built-in scans'
%              first direction); 2: the separable 2-D DCT-II, orthonormal; 3: the separable
%              2-D Haar pyramid (each pass halves the rows, then the columns, of what is left
%              of the approximation, each side while it has passes left); 4: the separable
%              biorthogonal 1.5 wavelet (BM3D's first stage: not orthonormal, sides powers
%              of two, coefficients in their natural places).
%   PATCHSIZE  n or [h w] (default: square, n = sqrt(M)); [] for the default.
%   LEVEL      the Haar passes as the transforms count them (default Inf: every pass); [] for
%              the default. The DCT takes no level.
%   The fifth input 1 runs the inverse (default 0).
%
%   C          M-by-N coefficients, coarse to fine: the scan's as the 1-D transform lays them
%              out; the DCT's in the zigzag order (diagonals u + v, the odd ones with the row
%              frequency u rising, the even ones falling); the pyramid's by the pass that
%              leaves them, the last approximation first, each pass's in column-major order.
%              The bases are the toolkit's own cosines and the sums run in a fixed order: the
%              same bits on every machine, and what Brivel_Encode_Picture's candidates compute.
%
%   Without an output variable C goes to ans. Errors: 2 to 5 inputs, 0 or 1 output, full
%   double matrices, P real and finite, KIND 1, 2, 3 or 4, PATCHSIZE fitting M, the inverse
%   flag 0 or 1.
%
%   Example:
%     P = brivel_patches(brivel_test_image(64), 8);
%     C = Brivel_Block_Transform(P, 2);              % 64-by-64 DCT coefficients
%     R = Brivel_Block_Transform(C, 2, 8, [], 1);    % P again, to rounding
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Forward_Complex, Brivel_Encode_Picture, brivel_encode.
function out = Brivel_Block_Transform(data, kind, patchSize, level, inverse) %#ok<INUSD,STOUT>
error('Brivel_Block_Transform: the module is not built (see build_mex) or not on the path.');
end

%!test
%! ## Every kind is orthonormal and inverted by its inverse, square or not.
%! rand ("seed", 1);
%! for shape = {[8 8], [4 8], [6 5]}
%!   n = shape{1};
%!   P = rand (prod (n), 7);
%!   for kind = 1:3
%!     C = Brivel_Block_Transform (P, kind, n);
%!     assert (sum (C .^ 2), sum (P .^ 2), 1e-12);
%!     assert (Brivel_Block_Transform (C, kind, n, [], 1), P, 1e-13);
%!   endfor
%! endfor
%!test
%! ## The DCT's coefficients are Octave's dct2 of the block, in the zigzag order.
%! rand ("seed", 2);
%! B = rand (4, 4);
%! A = zeros (4); for u = 0:3, A(u+1, :) = sqrt ((1 + (u > 0)) / 4) * cos (pi * (2*(0:3) + 1) * u / 8); end
%! Y = A * B * A';
%! zigzag = [1 5 2 3 6 9 13 10 7 4 8 11 14 15 12 16];
%! assert (Brivel_Block_Transform (B(:), 2)', Y(zigzag), 1e-14);
%!error <transform kind \(second input\) must be 1 \(scan\), 2 \(2-D DCT\), 3 \(2-D Haar\) or 4 \(Bior1.5\)> Brivel_Block_Transform (ones (4, 1), 5)
%!error <takes blocks whose sides are powers of two> Brivel_Block_Transform (ones (36, 1), 4)
%!test
%! ## Bior1.5 comes back from its inverse, and a flat block has its first coefficient alone.
%! P = reshape (1:128, 64, 2);
%! assert (Brivel_Block_Transform (Brivel_Block_Transform (P, 4), 4, [], [], 1), P, 1e-11);
%! C = Brivel_Block_Transform (ones (64, 1), 4);
%! assert (C(1), 8, 1e-13);
%! assert (max (abs (C(2:end))), 0, 1e-13);
%!error <inverse flag \(fifth input\) must be 0 or 1> Brivel_Block_Transform (ones (4, 1), 2, 2, [], 2)
