% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_DECODE_STREAM The picture of a stream that Brivel_Encode_Picture wrote.
%   PICTURE = BRIVEL_DECODE_STREAM(STREAM)
%   PICTURE = BRIVEL_DECODE_STREAM(STREAM, MAXPIXELS)
%
%   STREAM     a uint8 vector: Brivel_Encode_Picture's bytes (read from a file with
%              fread(fid, Inf, '*uint8'), or by brivel_decode).
%   MAXPIXELS  a stream whose picture holds more values (height * width * channels) is
%              refused before anything is allocated for it (default 2^28; Inf for none).
%
%   PICTURE    H-by-W or H-by-W-by-3: doubles, or uint8 when the stream holds bytes; bit
%              for bit the reconstruction Brivel_Encode_Picture gave, on every machine.
%
%   Streams of every format version decode in every later release. A stream that is not
%   one, of a later format version, damaged (its checksum or lengths do not match), cut
%   short or crafted is an error that says what is wrong, never a crash or a read outside
%   it.
%
%   Errors: 1 or 2 inputs, 0 or 1 output, STREAM a uint8 vector, MAXPIXELS a real scalar
%   > 0.
%
%   Example:
%     s = Brivel_Encode_Picture(brivel_test_image(64), 8, 8, [], 10);
%     X = Brivel_Decode_Stream(s);
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also Brivel_Encode_Picture, brivel_decode.
function picture = Brivel_Decode_Stream(stream, maxPixels) %#ok<INUSD,STOUT>
error('Brivel_Decode_Stream: the module is not built (see build_mex) or not on the path.');
end

%!shared s
%! s = Brivel_Encode_Picture (brivel_test_image (32), 8, 8, [], 10);
%!assert (size (Brivel_Decode_Stream (s)), [32 32])
%!error <not a brivel stream> Brivel_Decode_Stream (uint8 ([1 2 3 4 5 6 7 8 9 10]))
%!error <checksum does not match> t = s; t(end) = bitxor (t(end), 1); Brivel_Decode_Stream (t)
%!error <format version 4, which this release \(format version 3\) does not read> t = s; t(5) = 4; Brivel_Decode_Stream (t)
%!error <checksum does not match> t = s; t(5) = 2; Brivel_Decode_Stream (t)
%!error <more pixels than the limit of 100> Brivel_Decode_Stream (s, 100)
%!error <must be a uint8 vector> Brivel_Decode_Stream (double (s))
%!error <too short for a brivel stream> Brivel_Decode_Stream (s(1:8))
