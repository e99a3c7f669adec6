% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function curve = brivel_rd_curve(picture, steps, varargin)
%BRIVEL_RD_CURVE Code a picture at a list of steps and measure every result.
%   CURVE = BRIVEL_RD_CURVE(PICTURE, STEPS) codes PICTURE with brivel_encode at every step
%   and gives a struct of columns, a row a step: steps, bytes (the stream's real length),
%   bpp (8 * bytes / (height * width)), psnr and ssim of the decoded picture against
%   PICTURE (brivel_psnr, brivel_ssim; colour: over every channel).
%   CURVE = BRIVEL_RD_CURVE(PICTURE, STEPS, NAME, VALUE, ...) takes brivel_encode's options
%   and two of its own: 'peak' (of PSNR and SSIM; default as brivel_psnr picks it, 255 for
%   uint8) and 'csv', a file name to write the curve to (a header line, then a row a step;
%   Python's RDCurve.to_csv writes the same columns).
%
%   Example:
%     X = uint8(brivel_test_image(128));
%     c = brivel_rd_curve(X, [4 8 16 32]);
%     plot(c.bpp, c.psnr, 'o-'); xlabel('bits a pixel'); ylabel('PSNR (dB)');
%
%   See also brivel_encode, brivel_bd_rate, brivel_bd_psnr.
if nargin < 2
  error('brivel_rd_curve: give PICTURE and STEPS');
end
if ~isnumeric(steps) || ~isreal(steps) || isempty(steps) || any(~(steps(:) > 0 & isfinite(steps(:))))
  error('brivel_rd_curve: STEPS must be finite numbers > 0');
end
peak = [];
csv = '';
pass = {};
for i = 1:2:numel(varargin) - 1
  switch varargin{i}
    case 'peak'
      peak = varargin{i + 1};
    case 'csv'
      csv = varargin{i + 1};
    otherwise
      pass = [pass, varargin(i:i + 1)]; %#ok<AGROW>
  end
end
if mod(numel(varargin), 2) ~= 0
  error('brivel_rd_curve: options come as NAME, VALUE pairs');
end
if ~ischar(csv)
  error('brivel_rd_curve: ''csv'' must be a file name');
end
if isempty(peak) && isa(picture, 'uint8')
  peak = 255;
end
reference = double(picture);
pixels = size(picture, 1) * size(picture, 2);
count = numel(steps);
curve = struct('steps', double(steps(:)), 'bytes', zeros(count, 1), 'bpp', zeros(count, 1), ...
               'psnr', zeros(count, 1), 'ssim', zeros(count, 1));
for i = 1:count
  [stream, decoded] = brivel_encode(picture, steps(i), pass{:});
  decoded = double(decoded);
  curve.bytes(i) = numel(stream);
  curve.bpp(i) = 8 * numel(stream) / pixels;
  if isempty(peak)
    curve.psnr(i) = brivel_psnr(reference, decoded);
    curve.ssim(i) = brivel_ssim(reference, decoded);
  else
    curve.psnr(i) = brivel_psnr(reference, decoded, peak);
    curve.ssim(i) = brivel_ssim(reference, decoded, peak);
  end
end
if ~isempty(csv)
  id = fopen(csv, 'w');
  if id < 0
    error('brivel_rd_curve: cannot write the file ''%s''', csv);
  end
  fprintf(id, 'step,bytes,bpp,psnr,ssim\n');
  for i = 1:count
    fprintf(id, '%.17g,%d,%.17g,%.17g,%.17g\n', curve.steps(i), curve.bytes(i), ...
            curve.bpp(i), curve.psnr(i), curve.ssim(i));
  end
  fclose(id);
end
end

%!test
%! X = uint8 (brivel_test_image (32) + 20 * sin ((1:32)' / 3) * cos ((1:32) / 4));
%! file = [tempname() ".csv"];
%! c = brivel_rd_curve (X, [4 16], 'n', 4, 'csv', file);
%! [s, Y] = brivel_encode (X, 16, 'n', 4);
%! assert (c.bytes(2), numel (s));
%! assert (c.psnr(2), brivel_psnr (double (X), double (Y), 255));
%! assert (c.bpp(1) > c.bpp(2) && c.psnr(1) > c.psnr(2));
%! rows = strsplit (strtrim (fileread (file)), "\n");
%! delete (file);
%! assert (rows{1}, "step,bytes,bpp,psnr,ssim");
%! assert (str2double (strsplit (rows{3}, ",")), [16 c.bytes(2) c.bpp(2) c.psnr(2) c.ssim(2)]);
%!error <brivel_rd_curve: STEPS must be finite numbers> brivel_rd_curve (ones (8), [1 -1])
%!error <brivel_encode: unknown option 'm'> brivel_rd_curve (ones (8), 1, 'm', 2)
