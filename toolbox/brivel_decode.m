% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function picture = brivel_decode(stream, varargin)
%BRIVEL_DECODE The picture of a stream brivel_encode wrote.
%   PICTURE = BRIVEL_DECODE(STREAM) decodes STREAM, a uint8 vector, or the name of a file
%   holding one: H-by-W or H-by-W-by-3, uint8 when the encoded picture was uint8, else
%   double; the encoder's reconstruction bit for bit, on every machine and in every host.
%   PICTURE = BRIVEL_DECODE(STREAM, 'max_pixels', N) refuses a stream whose picture holds
%   more than N values (height * width * channels) before anything is allocated for it
%   (default 2^28; Inf for no limit).
%   A stream that is not one, of a later format version, damaged or cut short is an error
%   that says which. The work runs in the module Brivel_Decode_Stream.
%
%   Example:
%     s = brivel_encode(brivel_test_image(64), 8);
%     size(brivel_decode(s))
%
%   See also brivel_encode, Brivel_Decode_Stream.
if nargin < 1
  error('brivel_decode: give STREAM (bytes, or a file name)');
end
options = brivel_options(struct('max_pixels', 2^28), varargin, 'brivel_decode');
limit = options.max_pixels;
if ~isnumeric(limit) || ~isreal(limit) || ~isscalar(limit) || issparse(limit) || ~(limit > 0)
  error('brivel_decode: ''max_pixels'' must be a number > 0');
end
if ischar(stream)
  if size(stream, 1) ~= 1
    error('brivel_decode: STREAM must be a uint8 vector or a file name');
  end
  id = fopen(stream, 'r');
  if id < 0
    error('brivel_decode: cannot read the file ''%s''', stream);
  end
  bytes = fread(id, Inf, 'uint8=>uint8');
  fclose(id);
  stream = bytes;
elseif ~isa(stream, 'uint8') || ~isvector(stream)
  error('brivel_decode: STREAM must be a uint8 vector or a file name');
end
try
  picture = Brivel_Decode_Stream(stream(:), double(limit));
catch failure
  % The module's words for its input, in the helper's.
  text = regexprep(failure.message, '^Brivel_Decode_Stream: The stream \(first input\)', 'STREAM');
  error('brivel_decode: %s', regexprep(text, '!$', ''));
end
end

%!shared s
%! s = brivel_encode (brivel_test_image (20), 8);
%!assert (size (brivel_decode (s)), [20 20])
%!assert (isequal (brivel_decode (s'), brivel_decode (s)))
%!error <brivel_decode: STREAM must be a uint8 vector or a file name> brivel_decode (double (s))
%!error <brivel_decode: STREAM cannot be decoded: its picture has more pixels than the limit of 100> brivel_decode (s, 'max_pixels', 100)
%!error <checksum does not match> t = s; t(end) = bitxor (t(end), 1); brivel_decode (t)
%!error <brivel_decode: 'max_pixels' must be a number . 0> brivel_decode (s, 'max_pixels', 0)
%!error <brivel_decode: cannot read the file> brivel_decode (fullfile (tempname (), "none"))
