% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_ENCODE_PICTURE Code a picture into bytes: direction-adaptive blocks, quantised and coded.
%   STREAM = BRIVEL_ENCODE_PICTURE(PICTURE, TABLE, PATCHSIZE, LEVEL, QUANTISER)
%   [STREAM, RECONSTRUCTION, CHOICES, QUANTISED] = BRIVEL_ENCODE_PICTURE(PICTURE, TABLE, PATCHSIZE,
%                                LEVEL, QUANTISER, CHOICE, CANDIDATES, SAMPLES, COLOUR)
%
%   PICTURE     H-by-W, or H-by-W-by-3 (colour), real and finite doubles, any size.
%   TABLE       a count D: the built-in scans of D angles (brivel_direction_table's); or an
%               M-by-D table of one-based pixel numbers, every column a permutation.
%   PATCHSIZE   n or [h w], sides 1 to 64 ([]: square from the table, or 8).
%   LEVEL       the Haar passes ([] or Inf: every pass).
%   QUANTISER   [step], or [step rounding offset]; colour: [s1 s2 s3] or
%               [s1 s2 s3 rounding offset]. Coefficients are quantised as Brivel_Quantise
%               does (rounding from 0 to 0.5) and come back as Brivel_Dequantise gives them
%               (offset from -0.5 to 0.5), the first of every block with plain rounding and
%               no offset.
%   CHOICE      [code lambda iterations k]; code 1: the candidate with the most energy in
%               its k largest coefficients (Pick_Dir's choice); 2: the least distortion +
%               lambda * step^2 * bits, the bits at the picture's own statistics, refined
%               `iterations` times. Values left out take the defaults.
%   CANDIDATES  0: the table's directions alone; 1: and the 2-D DCT; 2: and the 2-D Haar
%               pyramid; 3: both.
%   SAMPLES     0: decoded pixels are doubles; 1: bytes, rounded and clamped to 0 .. 255;
%               [low high]: doubles clamped to the range.
%   COLOUR      for H-by-W-by-3: 1 (default) in opponent colours, 0 channel by channel.
%
%   STREAM          the bytes (uint8 column): a header (magic, format version, checksum,
%                   the picture's and the coder's settings), then the coded slices (bands of
%                   block rows, each coded on its own and side by side).
%   RECONSTRUCTION  what Brivel_Decode_Stream gives for STREAM, bit for bit.
%   CHOICES         blocks down by blocks across (by channel): every block's candidate, from
%                   1: the table's directions, then the DCT, then the pyramid.
%   QUANTISED       M-by-(blocks * channels): every block's quantised coefficients in coding
%                   order (the symbols the stream codes), blocks in brivel_patches' order.
%
%   The blocks tile the picture (the last row and column of blocks repeat its edge pixels,
%   cropped again on decoding). Every block's decisions (whether any coefficient but the
%   first is not zero, its candidate, the first coefficient less a prediction from its
%   neighbours, the last coefficient not zero, each one's size and sign) are coded by an adaptive binary
%   arithmetic coder in contexts of the block's neighbours. Results do not depend on the
%   thread count. Defaults: the settings chosen on the study's photographs
%   (brivel_settings; docs/results.md).
%
%   Errors: 5 to 9 inputs, 0 to 4 outputs, the inputs as above; a pixel so large that a
%   coefficient would reach 2^53 steps is refused, naming it.
%
%   Example:
%     X = brivel_test_image(128);
%     [s, R] = Brivel_Encode_Picture(X, 8, 8, [], 20);
%     bpp = 8 * numel(s) / numel(X)
%     isequal(Brivel_Decode_Stream(s), R)
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Decode_Stream, brivel_encode, Brivel_Quantise, Pick_Dir.
function [stream, reconstruction, choices, quantised] = Brivel_Encode_Picture(picture, table, patchSize, level, quantiser, choice, candidates, samples, colour) %#ok<INUSD,STOUT>
error('Brivel_Encode_Picture: the module is not built (see build_mex) or not on the path.');
end

%!test
%! ## The decoder gives the encoder's reconstruction, for every kind of call.
%! X = brivel_test_image (70);
%! X = X(1:67, :);
%! for settings = {{8, 8, [], 20}, {4, [4 8], 3, [12 0.35 -0.05], [1 0 0 4]}, ...
%!                 {8, 8, [], [15 0.4 0], [2 0.1 1], 3, 1}}
%!   given = settings{1};
%!   [s, R, c] = Brivel_Encode_Picture (X, given{:});
%!   assert (class (s), "uint8");
%!   assert (isequal (Brivel_Decode_Stream (s), R));
%!   assert (size (R), size (X));
%!   assert (all (c(:) >= 1));
%! endfor
%!test
%! ## Bytes come back as uint8; colour in opponent colours with a step a channel.
%! X = uint8 (brivel_test_image (40));
%! [s, R] = Brivel_Encode_Picture (double (X), 8, 8, [], 4, [], 0, 1);
%! assert (isequal (Brivel_Decode_Stream (s), uint8 (R)));
%! assert (class (Brivel_Decode_Stream (s)), "uint8");
%! C = cat (3, X, X / 2, 255 - X);
%! [s, R] = Brivel_Encode_Picture (double (C), 8, 8, [], [10 20 20]);
%! assert (isequal (Brivel_Decode_Stream (s), R) && isequal (size (R), [40 40 3]));
%!error <quantiser \(fifth input\) must be \[step\] or \[step rounding offset\]> Brivel_Encode_Picture (ones (8), 8, 8, [], [1 2])
%!error <Column 2 of the table \(second input\) is not a permutation> Brivel_Encode_Picture (ones (4), [1 2 3 4; 1 1 3 4]', 2, [], 1)
%!error <picture \(first input\) must be finite \(entry 3 is not\)> Brivel_Encode_Picture ([1 1 NaN 1], 8, 1, [], 1)
%!error <at least 5 input> Brivel_Encode_Picture (ones (8), 8, 8, [])
