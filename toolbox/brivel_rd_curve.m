% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function curve = brivel_rd_curve(picture, steps, varargin)
%BRIVEL_RD_CURVE Code a picture at a list of steps and measure every result.
%   CURVE = BRIVEL_RD_CURVE(PICTURE, STEPS) codes PICTURE with brivel_encode at every step
%   and gives a struct of columns, a row a step: steps, bytes (the stream's real length),
%   bpp (8 * bytes / (height * width)), psnr and ssim of the decoded picture against
%   PICTURE (brivel_psnr, brivel_ssim; colour: over every channel).
%   STEPS holds one step or more, each coding every channel of a colour picture.
%   CURVE = BRIVEL_RD_CURVE(PICTURE, STEPS, NAME, VALUE, ...) takes brivel_encode's options
%   but 'file' (a curve is many streams), and two of its own: 'peak' (of PSNR and SSIM;
%   default as brivel_psnr picks it, 255 for uint8) and 'csv', a file name to write the
%   curve to (a header line, then a row a step; Python's RDCurve.to_csv writes the same
%   columns), under a temporary name first and renamed once complete.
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
caller = 'brivel_rd_curve';
if ~isnumeric(steps) || ~isreal(steps) || issparse(steps)
  error('brivel_rd_curve: STEPS must be finite numbers > 0');
end
if isempty(steps)
  error('brivel_rd_curve: STEPS must hold at least one step');
end
if any(~(steps(:) > 0 & isfinite(steps(:))))
  error('brivel_rd_curve: STEPS must be finite numbers > 0');
end
if mod(numel(varargin), 2) ~= 0
  error('brivel_rd_curve: options come as NAME, VALUE pairs');
end
peak = [];
csv = '';
pass = {};
for i = 1:2:numel(varargin)
  name = varargin{i};
  if ~ischar(name) || size(name, 1) ~= 1
    error('brivel_rd_curve: option %d must be named by text (a NAME, VALUE pair); got a %s', ...
          (i + 1) / 2, class(name));
  end
  switch name
    case 'peak'
      peak = varargin{i + 1};
    case 'csv'
      csv = varargin{i + 1};
    case 'file'
      % Python's rd_curve has none either: a curve is many streams.
      error(['brivel_rd_curve: unknown option ''file'': the curve keeps none of its ' ...
             'streams (brivel_encode writes one to a file)']);
    otherwise
      pass = [pass, varargin(i:i + 1)]; %#ok<AGROW>
  end
end
if ~ischar(csv) || (~isempty(csv) && size(csv, 1) ~= 1)
  error('brivel_rd_curve: ''csv'' must be a file name');
end
reference = brivel_check(caller, 'PICTURE', picture, 'picture');
if size(reference, 1) < 11 || size(reference, 2) < 11
  error('brivel_rd_curve: PICTURE (%d-by-%d) is smaller than the SSIM''s window (11-by-11)', ...
        size(reference, 1), size(reference, 2));
end
if ~isempty(peak)
  if ~isnumeric(peak) || ~isreal(peak) || ~isscalar(peak) || issparse(peak) || ~(peak > 0)
    error('brivel_rd_curve: ''peak'' must be a real number > 0');
  end
  peak = double(peak);
elseif isa(picture, 'uint8')
  peak = 255;
else
  % As brivel_psnr and brivel_ssim pick it, once for the whole curve.
  try
    peak = brivel_peak(caller, reference);
  catch
    error('brivel_rd_curve: the range of PICTURE is %g (outside [0, 255]): give ''peak''', ...
          max(reference(:)) - min(reference(:)));
  end
end
pixels = size(picture, 1) * size(picture, 2);
count = numel(steps);
curve = struct('steps', double(steps(:)), 'bytes', zeros(count, 1), 'bpp', zeros(count, 1), ...
               'psnr', zeros(count, 1), 'ssim', zeros(count, 1));
for i = 1:count
  try
    [stream, decoded] = brivel_encode(picture, steps(i), pass{:});
  catch failure
    % brivel_encode's checks of the options, as this call's.
    if strncmp(failure.message, 'brivel_encode: ', 15)
      error('brivel_rd_curve: %s', failure.message(16:end));
    end
    rethrow(failure);
  end
  decoded = double(decoded);
  curve.bytes(i) = numel(stream);
  curve.bpp(i) = 8 * numel(stream) / pixels;
  curve.psnr(i) = brivel_psnr(reference, decoded, peak);
  curve.ssim(i) = brivel_ssim(reference, decoded, peak);
end
if ~isempty(csv)
  % A column a step, as sprintf takes the values.
  values = [curve.steps, curve.bytes, curve.bpp, curve.psnr, curve.ssim]';
  brivel_write_whole(caller, csv, ['step,bytes,bpp,psnr,ssim' char(10) ...
                                   sprintf('%.17g,%d,%.17g,%.17g,%.17g\n', values)]);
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
%!test
%! ## A colour picture: every step codes its three channels, as the step given three times.
%! X = brivel_test_image (24);
%! C = uint8 (cat (3, X, X / 2, 255 - X));
%! c = brivel_rd_curve (C, [6 20], 'offset', 0.1);
%! [s, Y] = brivel_encode (C, [20 20 20], 'offset', 0.1);
%! assert (c.bytes(2), numel (s));
%! assert (c.psnr(2), brivel_psnr (double (C), double (Y), 255));
%! assert (c.ssim(2), brivel_ssim (double (C), double (Y), 255));
%! assert (c.bpp(1) > c.bpp(2) && c.psnr(1) > c.psnr(2));
%!test
%! ## A failing curve leaves the file it would have written as it was.
%! file = [tempname() ".csv"];
%! id = fopen (file, "w"); fprintf (id, "kept\n"); fclose (id);
%! try
%!   brivel_rd_curve (ones (16), [1 2], 'csv', file, 'rounding', 0.9);
%! catch
%! end
%! assert (fileread (file), sprintf ("kept\n"));
%! delete (file);
%!error <brivel_rd_curve: STEPS must be finite numbers> brivel_rd_curve (ones (8), [1 -1])
%!error <brivel_rd_curve: STEPS must hold at least one step> brivel_rd_curve (ones (8), [])
%!error <brivel_rd_curve: unknown option 'm'> brivel_rd_curve (ones (16), 1, 'm', 2)
%!error <brivel_rd_curve: unknown option 'file'> brivel_rd_curve (ones (16), 1, 'file', tempname ())
%!error <brivel_rd_curve: 'iterations' must be a whole number from 0 to 100; got 101> brivel_rd_curve (ones (16), 1, 'iterations', 101)
%!error <brivel_rd_curve: 'peak' must be a real number . 0> brivel_rd_curve (ones (16), 1, 'peak', -1)
%!error <brivel_rd_curve: PICTURE \(8-by-12\) is smaller than the SSIM's window \(11-by-11\)> brivel_rd_curve (ones (8, 12), 1)
%!error <brivel_rd_curve: the range of PICTURE is 0 \(outside \[0, 255\]\): give 'peak'> brivel_rd_curve (300 * ones (16), 4)
