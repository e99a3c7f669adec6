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
%     'lambda', 'iterations', 'k'   the choices' settings (0.1, 2, 8): lambda finite and
%                   >= 0, iterations 0 to 100, k >= 1
%     'candidates'  whole-block transforms beside the directions: {'dct', 'haar2d'}
%                   (default), one of them, or {} for the directions alone
%     'clip'        [LOW HIGH], finite: decoded pixels clamped to this range
%     'colour'      'opponent' (the default; H-by-W-by-3 only) or 'none': channel by channel
%     'file'        also write the stream to this file: under a temporary name first,
%                   renamed once complete, so no file is left looking whole after a failure
%   STEP is one value (every channel's), or one a channel for a colour picture. A uint8
%   PICTURE decodes as uint8 (rounded and clamped to 0 .. 255), any other as double. The
%   work runs in the module Brivel_Encode_Picture; Python's brivel.encode writes the same
%   stream, byte for byte.
%
%   Example:
%     X = brivel_test_image(128);
%     [s, Y] = brivel_encode(uint8(X), 10);
%     [8 * numel(s) / numel(X), brivel_psnr(X, double(Y), 255)]
%
%   See also brivel_decode, brivel_rd_curve, Brivel_Encode_Picture, Brivel_Block_Transform.
if nargin < 2
  error('brivel_encode: give PICTURE and STEP');
end
caller = 'brivel_encode';
defaults = brivel_settings();
options = struct('n', defaults.codec_patch, 'directions', defaults.codec_directions, ...
                 'table', [], 'level', Inf, 'rounding', defaults.codec_rounding, ...
                 'offset', defaults.codec_offset, 'choice', 'rd', ...
                 'lambda', defaults.codec_lambda, 'iterations', defaults.codec_iterations, ...
                 'k', defaults.codec_k, 'candidates', {default_candidates(defaults)}, 'clip', [], ...
                 'colour', '', 'file', '');
options = brivel_options(options, varargin, caller);
bytes = isa(picture, 'uint8');
picture = brivel_check(caller, 'PICTURE', picture, 'picture');
channels = size(picture, 3);
if channels ~= 1 && channels ~= 3
  error('brivel_encode: PICTURE must be H-by-W or H-by-W-by-3; got %d channels', channels);
end
if ~isnumeric(step) || ~isreal(step) || issparse(step) || ...
    ~(numel(step) == 1 || numel(step) == channels) || any(~(step(:) > 0 & isfinite(step(:))))
  if channels == 1
    error('brivel_encode: STEP must be one finite number > 0');
  end
  error('brivel_encode: STEP must be one finite number > 0 or %d (one a channel)', channels);
end
if any(step(:) > defaults.codec_largest_step)
  error('brivel_encode: STEP must hold steps > 0 and at most %.4g', defaults.codec_largest_step);
end
% One step serves every channel, as Python's encode takes it.
steps = double(step(:)');
if numel(steps) == 1
  steps = repmat(steps, 1, channels);
end
shape = brivel_check(caller, '''n''', options.n, 'shape');
if any(shape > 64)
  error('brivel_encode: ''n'' must be from 1 to 64; got [%d %d]', shape(1), shape(2));
end
if isempty(options.table)
  table = brivel_check(caller, '''directions''', options.directions, 'positive', 1024);
else
  table = options.table;
  if ~isnumeric(table) || ~isreal(table) || issparse(table) || ndims(table) ~= 2
    error(['brivel_encode: ''table'' must be a full real matrix of pixel numbers, a row a ' ...
           'pixel of the patch and a column a direction']);
  end
  table = double(table);
  if size(table, 2) > 1024
    error('brivel_encode: ''table'' must have from 1 to 1024 columns, one a direction; got %d', ...
          size(table, 2));
  end
  % The module would read a single number as a count of directions.
  if numel(table) == 1 && shape(1) * shape(2) > 1
    error('brivel_encode: ''n'' (%d-by-%d) does not fit ''table'': 1 rows', shape(1), shape(2));
  end
end
level = brivel_check(caller, '''level''', options.level, 'level');
rounding = in_range(options.rounding, '''rounding''', 0, 0.5);
offset = in_range(options.offset, '''offset''', -0.5, 0.5);
choice = [defaults.choice_rd, brivel_check(caller, '''lambda''', options.lambda, 'finite'), ...
          brivel_check(caller, '''iterations''', options.iterations, 'whole', 100), ...
          brivel_check(caller, '''k''', options.k, 'positive')];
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
  if ~isnumeric(clip) || ~isreal(clip) || issparse(clip) || numel(clip) ~= 2 || ...
      any(~isfinite(clip(:))) || clip(1) > clip(2)
    error('brivel_encode: ''clip'' must be [LOW HIGH], finite, with LOW <= HIGH');
  end
  samples = double(clip(:)');
end
colour = options.colour;
if ~ischar(colour) || ~(isempty(colour) || any(strcmp(colour, {'opponent', 'none'})))
  error('brivel_encode: ''colour'' must be ''opponent'' or ''none''');
end
if strcmp(colour, 'opponent') && channels ~= 3
  error('brivel_encode: ''colour'', ''opponent'' needs an H-by-W-by-3 picture');
end
file = options.file;
if ~ischar(file) || (~isempty(file) && size(file, 1) ~= 1)
  error('brivel_encode: ''file'' must be a file name');
end
try
  [stream, decoded, choices, quantised] = Brivel_Encode_Picture(picture, table, shape, level, ...
      [steps, rounding, offset], choice, candidates, samples, ...
      double(channels == 3 && ~strcmp(colour, 'none')));
catch failure
  % What only the module checks (a table's columns, pixels too large for the steps), in the
  % helper's words.
  text = regexprep(failure.message, '^Brivel_Encode_Picture: ', '');
  text = regexprep(text, '[Tt]he table \(second input\)', '''table''');
  text = regexprep(text, 'The picture \(first input\)', 'PICTURE');
  text = regexprep(text, 'The patch size \(third input\) (\S+) does not fit', '''n'' $1 does not fit');
  error('brivel_encode: %s', regexprep(text, '!$', ''));
end
if bytes
  decoded = uint8(decoded);
end
if ~isempty(file)
  brivel_write_whole(caller, file, stream);
end
if nargout > 2
  details = struct('bpp', 8 * numel(stream) / (size(picture, 1) * size(picture, 2)), ...
                   'choices', choices, 'quantised', quantised);
end
end

function value = in_range(value, name, low, high)
if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || issparse(value) || ...
    ~(value >= low && value <= high)
  error('brivel_encode: %s must be a number from %g to %g', name, low, high);
end
value = double(value);
end

function code = candidate_code(candidates, defaults)
% The stream's bits of the named whole-block candidates, as the core's table of kinds gives them
% (the settings' fields candidate_NAME).
[names, bits] = candidate_names(defaults);
if ischar(candidates)
  candidates = {candidates};
end
if ~iscellstr(candidates)
  error('brivel_encode: ''candidates'' must be a cell of ''%s'' (or {})', ...
        strjoin(names, ''' and '''));
end
code = 0;
for i = 1:numel(candidates)
  known = strcmp(candidates{i}, names);
  if ~any(known)
    error('brivel_encode: ''candidates'' holds ''%s''; only ''%s'' are known', candidates{i}, ...
          strjoin(names, ''' and '''));
  end
  code = bitor(code, bits(known));
end
end

function names = default_candidates(defaults)
% The names of the default candidates' bits.
[all, bits] = candidate_names(defaults);
names = all(bitand(bits, defaults.codec_candidates) ~= 0);
end

function [names, bits] = candidate_names(defaults)
% The codec's whole-block kinds and their bits, in the table's order.
fields = fieldnames(defaults);
names = {};
bits = [];
for i = 1:numel(fields)
  if strncmp(fields{i}, 'candidate_', 10)
    names{end + 1} = fields{i}(11:end); %#ok<AGROW>
    bits(end + 1) = defaults.(fields{i}); %#ok<AGROW>
  end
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
%! ## One step codes every channel of a colour picture, as the step given for each.
%! X = brivel_test_image (24);
%! C = cat (3, X, X / 2, 255 - X);
%! assert (isequal (brivel_encode (C, 8), brivel_encode (C, [8 8 8])));
%! s = brivel_encode (C, 8, 'offset', 0.1, 'colour', 'none');
%! assert (isequal (s, brivel_encode (C, [8 8 8], 'offset', 0.1, 'colour', 'none')));
%! assert (isequal (s, Brivel_Encode_Picture (C, 8, 8, [], [8 8 8 0.4 0.1], [2 0.1 2 8], 3, 0, 0)));
%! assert (! isequal (s, brivel_encode (C, [8 8 9], 'offset', 0.1, 'colour', 'none')));
%!test
%! ## A table of integers is the table of its values.
%! T = brivel_direction_table (4, 3);
%! assert (isequal (brivel_encode (ones (16), 1, 'n', 4, 'table', int32 (T)), ...
%!                  brivel_encode (ones (16), 1, 'n', 4, 'table', T)));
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
%!error <brivel_encode: 'iterations' must be a whole number from 0 to 100; got 101> brivel_encode (ones (8), 1, 'iterations', 101)
%!error <brivel_encode: 'k' must be a whole number .= 1; got 0> brivel_encode (ones (8), 1, 'k', 0)
%!error <brivel_encode: 'clip' must be \[LOW HIGH\], finite, with LOW <= HIGH> brivel_encode (ones (8), 1, 'clip', [0 Inf])
%!error <brivel_encode: 'colour', 'opponent' needs an H-by-W-by-3 picture> brivel_encode (ones (8), 1, 'colour', 'opponent')
