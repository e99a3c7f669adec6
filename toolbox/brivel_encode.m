% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function [stream, decoded, details] = brivel_encode(picture, step, varargin)
%BRIVEL_ENCODE Compress a picture into bytes with direction-adaptive blocks.
%   STREAM = BRIVEL_ENCODE(PICTURE, STEP) codes PICTURE in 8-by-8 blocks, each taking the
%   direction (or the 2-D DCT or 2-D Haar pyramid of the whole block) that costs least in
%   distortion plus rate, its coefficients quantised with step STEP, and gives the bytes
%   (a uint8 column) that brivel_decode turns back into the picture.
%   [STREAM, DECODED, DETAILS] = BRIVEL_ENCODE(...) also gives the decoded picture (what
%   brivel_decode(STREAM) gives, bit for bit) and a struct: bpp (bits a pixel), choices
%   (every block's candidate from 1: the table's directions, then the DCT, then the
%   pyramid) and quantised (every block's quantised coefficients, one column a block).
%   BRIVEL_ENCODE(PICTURE, STEP, NAME, VALUE, ...) with options:
%     'n'           block side (8), or [h w], sides 1 to 64
%     'directions'  the built-in scans of this many angles (8)
%     'table'       a direction table of one's own instead (every column a permutation)
%     'level'       Haar passes (Inf: every pass)
%     'rounding'    the quantiser's rounding, 0 to 0.5 (0.4: a dead zone; 0.5 rounds)
%     'offset'      where a bin's value is rebuilt, -0.5 to 0.5 of a step (0)
%     'choice'      'rd' (least distortion + lambda STEP^2 bits) or 'energy' (Pick_Dir's)
%     'lambda', 'iterations', 'k'   the choices' settings (0.1, 2, 8)
%     'candidates'  whole-block transforms beside the directions: {'dct', 'haar2d'}
%                   (default), one of them, or {} for the directions alone
%     'clip'        [LOW HIGH]: decoded pixels clamped to this range
%     'colour'      'opponent' (default for H-by-W-by-3) or 'none': channel by channel
%     'file'        also write the stream to this file: under a temporary name first,
%                   renamed once complete, so no file is left looking whole after a failure
%   STEP is one value, or one a channel for a colour picture. A uint8 PICTURE decodes as
%   uint8 (rounded and clamped to 0 .. 255), any other as double. The work runs in the
%   module Brivel_Encode_Picture; Python's brivel.encode writes the same stream, byte for byte.
%
%   Example:
%     X = brivel_test_image(128);
%     [s, Y] = brivel_encode(uint8(X), 10);
%     [8 * numel(s) / numel(X), brivel_psnr(X, double(Y), 255)]
%
%   See also brivel_decode, brivel_rd_curve, Brivel_Encode_Picture, brivel_block_transform.
if nargin < 2
  error('brivel_encode: give PICTURE and STEP');
end
caller = 'brivel_encode';
defaults = brivel_settings();
options = struct('n', defaults.codec_patch, 'directions', defaults.codec_directions, ...
                 'table', [], 'level', Inf, 'rounding', defaults.codec_rounding, ...
                 'offset', defaults.codec_offset, 'choice', 'rd', ...
                 'lambda', defaults.codec_lambda, 'iterations', defaults.codec_iterations, ...
                 'k', defaults.codec_k, 'candidates', {{'dct', 'haar2d'}}, 'clip', [], ...
                 'colour', 'opponent', 'file', '');
options = brivel_options(options, varargin, caller);
bytes = isa(picture, 'uint8');
picture = brivel_check(caller, 'PICTURE', picture, 'picture');
channels = size(picture, 3);
if channels ~= 1 && channels ~= 3
  error('brivel_encode: PICTURE must be H-by-W or H-by-W-by-3; got %d channels', channels);
end
if ~isnumeric(step) || ~isreal(step) || ~(numel(step) == 1 || numel(step) == channels) || ...
    any(~(step(:) > 0 & isfinite(step(:))))
  if channels == 1
    error('brivel_encode: STEP must be one finite number > 0');
  end
  error('brivel_encode: STEP must be one finite number > 0 or %d (one a channel)', channels);
end
shape = brivel_check(caller, '''n''', options.n, 'shape');
if any(shape > 64)
  error('brivel_encode: ''n'' must be from 1 to 64; got [%d %d]', shape(1), shape(2));
end
if isempty(options.table)
  table = brivel_check(caller, '''directions''', options.directions, 'positive', 1024);
else
  table = options.table;
end
level = brivel_check(caller, '''level''', options.level, 'level');
rounding = in_range(options.rounding, '''rounding''', 0, 0.5);
offset = in_range(options.offset, '''offset''', -0.5, 0.5);
choice = [defaults.choice_rd, brivel_check(caller, '''lambda''', options.lambda, 'finite'), ...
          brivel_check(caller, '''iterations''', options.iterations, 'whole'), ...
          brivel_check(caller, '''k''', options.k, 'whole')];
if ~ischar(options.choice) || ~any(strcmp(options.choice, {'rd', 'energy'}))
  error('brivel_encode: ''choice'' must be ''rd'' or ''energy''');
end
if strcmp(options.choice, 'energy')
  choice(1) = defaults.choice_energy;
end
candidates = candidate_code(options.candidates, defaults);
samples = double(bytes);
if ~isempty(options.clip)
  if bytes
    error('brivel_encode: ''clip'' is for pictures of doubles (uint8 ones decode as bytes)');
  end
  clip = options.clip;
  if ~isnumeric(clip) || ~isreal(clip) || numel(clip) ~= 2 || any(isnan(clip)) || ...
      clip(1) > clip(2)
    error('brivel_encode: ''clip'' must be [LOW HIGH] with LOW <= HIGH');
  end
  samples = double(clip(:)');
end
if ~ischar(options.colour) || ~any(strcmp(options.colour, {'opponent', 'none'}))
  error('brivel_encode: ''colour'' must be ''opponent'' or ''none''');
end
file = options.file;
if ~ischar(file) || (~isempty(file) && size(file, 1) ~= 1)
  error('brivel_encode: ''file'' must be a file name');
end
quantiser = [double(step(:)'), rounding, offset];
try
  [stream, decoded, choices, quantised] = Brivel_Encode_Picture(picture, table, shape, level, ...
      quantiser, choice, candidates, samples, ...
      double(channels == 3 && strcmp(options.colour, 'opponent')));
catch failure
  % What only the module checks (a table's columns, pixels too large for the steps), in the
  % helper's words.
  text = regexprep(failure.message, '^Brivel_Encode_Picture: ', '');
  text = regexprep(text, 'the [Tt]able \(second input\)', '''table''');
  text = regexprep(text, 'The picture \(first input\)', 'PICTURE');
  text = regexprep(text, 'The patch size \(third input\) (\S+) does not fit', '''n'' $1 does not fit');
  error('brivel_encode: %s', regexprep(text, '!$', ''));
end
if bytes
  decoded = uint8(decoded);
end
if ~isempty(file)
  write_whole(file, stream);
end
if nargout > 2
  details = struct('bpp', 8 * numel(stream) / (size(picture, 1) * size(picture, 2)), ...
                   'choices', choices, 'quantised', quantised);
end
end

function value = in_range(value, name, low, high)
if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || ~(value >= low && value <= high)
  error('brivel_encode: %s must be a number from %g to %g', name, low, high);
end
value = double(value);
end

function code = candidate_code(candidates, defaults)
if ischar(candidates)
  candidates = {candidates};
end
if ~iscellstr(candidates)
  error('brivel_encode: ''candidates'' must be a cell of ''dct'' and ''haar2d'' (or {})');
end
code = 0;
for i = 1:numel(candidates)
  switch candidates{i}
    case 'dct'
      code = bitor(code, defaults.candidate_dct);
    case 'haar2d'
      code = bitor(code, defaults.candidate_haar2d);
    otherwise
      error('brivel_encode: ''candidates'' holds ''%s''; only ''dct'' and ''haar2d'' are known', ...
            candidates{i});
  end
end
end

function write_whole(file, stream)
% Written under a temporary name in the same folder, then renamed over FILE, so that FILE is
% either what it was or the whole stream, whatever stops the call.
folder = fileparts(file);
if isempty(folder)
  folder = '.';
end
[~, name] = fileparts(tempname());
temporary = fullfile(folder, ['.' name '.part']);
id = fopen(temporary, 'w');
if id < 0
  error('brivel_encode: cannot write the file ''%s''', file);
end
cleanup = onCleanup(@() remove_part(temporary)); %#ok<NASGU>
try
  count = fwrite(id, stream, 'uint8');
catch failure
  fclose(id);
  rethrow(failure);
end
closed = fclose(id);
if count ~= numel(stream) || closed ~= 0
  error('brivel_encode: cannot write the file ''%s'' (disk full?)', file);
end
if exist('OCTAVE_VERSION', 'builtin')
  [status, message] = rename(temporary, file);
  ok = status == 0;
else
  [ok, message] = movefile(temporary, file, 'f');
end
if ~ok
  error('brivel_encode: cannot write the file ''%s'': %s', file, message);
end
end

function remove_part(temporary)
if exist(temporary, 'file')
  delete(temporary);
end
end

%!test
%! ## The stream decodes to the picture the call gives, uint8 as uint8.
%! X = uint8 (brivel_test_image (40));
%! [s, Y, d] = brivel_encode (X, 6);
%! assert (class (s), "uint8");
%! assert (isequal (brivel_decode (s), Y) && isa (Y, "uint8"));
%! assert (d.bpp, 8 * numel (s) / 1600);
%! assert (size (d.choices), [5 5]);
%! assert (isequal (s, Brivel_Encode_Picture (double (X), 8, 8, [], [6 0.4 0], [2 0.1 2 8], 3, 1)));
%!test
%! ## Options reach the module as written; colour with a step a channel.
%! X = brivel_test_image (24);
%! [s, Y] = brivel_encode (X, 4, 'n', [4 8], 'choice', 'energy', 'candidates', {}, ...
%!                         'rounding', 0.5, 'clip', [60 150]);
%! assert (isequal (s, Brivel_Encode_Picture (X, 8, [4 8], [], [4 0.5 0], [1 0.1 2 8], 0, [60 150])));
%! assert (max (Y(:)) == 150 && min (Y(:)) == 60);
%! C = cat (3, X, X / 2, 255 - X);
%! [s, Y] = brivel_encode (C, [4 8 8], 'colour', 'none', 'candidates', 'dct');
%! assert (isequal (brivel_decode (s), Y) && isequal (size (Y), [24 24 3]));
%!test
%! ## A file is written whole, and a failing call leaves it as it was and nothing beside it.
%! folder = tempname ();
%! mkdir (folder);
%! file = fullfile (folder, "x.brvl");
%! s = brivel_encode (ones (16) * 50, 2, 'file', file);
%! id = fopen (file); kept = fread (id, Inf, "uint8=>uint8"); fclose (id);
%! assert (isequal (kept, s));
%! assert (isequal (brivel_decode (file), brivel_decode (s)));
%! try
%!   brivel_encode (ones (16) * 50, 2, 'file', file, 'rounding', 0.9);
%! catch
%! end
%! listing = dir (folder);
%! assert (sort ({listing.name}), {".", "..", "x.brvl"});
%! confirm_recursive_rmdir (false);
%! rmdir (folder, "s");
%!error <brivel_encode: STEP must be one finite number> brivel_encode (ones (8), 0)
%!error <brivel_encode: 'rounding' must be a number from 0 to 0.5> brivel_encode (ones (8), 1, 'rounding', 0.6)
%!error <brivel_encode: 'candidates' holds 'wavelet'> brivel_encode (ones (8), 1, 'candidates', {'wavelet'})
%!error <brivel_encode: 'choice' must be 'rd' or 'energy'> brivel_encode (ones (8), 1, 'choice', 'best')
%!error <brivel_encode: PICTURE holds a NaN or an infinite value at \(2, 1\)> brivel_encode ([1; NaN], 1)
%!error <brivel_encode: 'n' must be from 1 to 64> brivel_encode (ones (8), 1, 'n', 65)
