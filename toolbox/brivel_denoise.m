% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function [out, details] = brivel_denoise(picture, sigma, varargin)
%BRIVEL_DENOISE Denoise a picture: groups of similar patches, or direction-adaptive patches.
%   OUT = BRIVEL_DENOISE(PICTURE, SIGMA) removes white noise of standard deviation SIGMA by
%   groups of similar patches (the module Brivel_Denoise_Groups): every third 8-by-8 patch
%   down and across is a reference, the patches of a window around it nearest to it make its
%   group, and the group is filtered through a 2-D transform of every patch and a transform
%   across the group, first by hard thresholding, then by Wiener shrinkage guided by that
%   first estimate; every patch is pasted back with a Kaiser window, weighted by its group's
%   confidence. This is BM3D (K. Dabov, A. Foi, V. Katkovnik and K. Egiazarian, "Image
%   denoising by sparse 3-D transform-domain collaborative filtering", IEEE Transactions on
%   Image Processing 16(8), 2007) with stages of the toolkit's own: the first filters every
%   group through Bior1.5 and the 2-D DCT, the second through the 2-D DCT and the 2-D Haar,
%   and each pastes both estimates with their weights. A colour picture is denoised in opponent colours,
%   every channel grouped on the luma, as the colour variant CBM3D does.
%   OUT = BRIVEL_DENOISE(PICTURE, SIGMA, NAME, VALUE, ...) with options:
%     'method'     'groups' (default, the above), 'bm3d' (BM3D as published: Bior1.5 in
%                  the first stage, the 2-D DCT in the second, the Haar transform across)
%                  or 'patches' (below)
%   With 'groups' and 'bm3d':
%     'stages'     2 (default): both stages; 1: the hard-thresholding stage alone
%     'hard', 'wiener'  a struct of changes to the method's stage at SIGMA (the rest stays
%                  the method's), with any of the fields patch, step, search, group_max,
%                  match, kinds, directions, across, threshold, kaiser and combine, as
%                  Brivel_Denoise_Groups reads them; kinds is named: 'dct', 'haar2d',
%                  'bior15' or several joined by '+' ('dct+haar2d'), or the sum of their
%                  bits (2, 4, 8); across 'haar' or 'hadamard'; combine true or false
%     'colour'     for an H-by-W-by-3 picture 'opponent' (default): opponent colours
%                  (brivel_opponent), the three channels grouped on the luma, one SIGMA for
%                  all of them; or 'none': every channel on its own with its own groups (the
%                  default for any other number of channels)
%     'clip'       [LOW HIGH]: the result clipped to this range ([-Inf Inf]: not at all)
%     'progress'   true or false, taken and checked but nothing is printed: the grouped
%                  module reports no progress
%   The methods take stages of their own for strong noise (SIGMA above 40); with 'colour',
%   'none' every channel takes the stages of its own SIGMA. The options of 'patches' alone ('n',
%   'step', 'directions', 'table', 'threshold', 'rule', 'k', 'level', 'exempt', 'guide',
%   'weighted', 'candidates', 'first_stage', 'choice') are refused with these methods.
%   With 'method', 'patches': every 8-by-8 patch at every position is read along the
%   direction Pick_Dir picks for it on the noisy picture, transformed, its coefficients
%   hard-thresholded at 3.3 SIGMA (the transform is orthonormal, so the noise keeps its SIGMA
%   in every coefficient; the first coefficient, which carries the patch's mean, is left as
%   it is), transformed back, and the overlapping patches are averaged back (cycle
%   spinning), in the module Brivel_Denoise_Picture; its options:
%     'n'          patch side (8), or [h w]   'step'       1 .. n (1: every position),
%                                               or [down across] for h-by-w patches
%     'directions' directions tried (8)       'threshold'  in units of SIGMA (3.3; 3.8
%                                               for the first of two stages)
%     'rule'       'hard', 'soft' or 'wiener' 'k'          Pick_Dir's kept count (8)
%     'level'      Haar levels (Inf: full)    'exempt'     leading coefficients kept (1)
%     'table'      a direction table of your own (every column a permutation)
%     'colour'     'none' (default) or 'opponent': an RGB picture in orthonormal
%                  opponent colours, where one SIGMA for all three channels carries over
%                  (see brivel_opponent)
%     'clip'       [LOW HIGH]: the result clipped to this range ([-Inf Inf]: not at all)
%     'guide'      a first estimate of the clean picture (PICTURE's size): directions are
%                  picked on its patches, and 'wiener' shrinks every coefficient c by the
%                  gain g^2 / (g^2 + SIGMA^2) of the guide's g at its place
%     'stages'     1 (default), or 2: the call as set, then a second stage guided by its
%                  result with Wiener shrinkage (rule 'hard' and no guide)
%     'progress'   true: print how far the call has got (at most every tenth of it)
%     'weighted'   false (default), or true: every patch pasted with the weight of the
%                  inverse of what is left of it (coefficients not zero, or Wiener's gains'
%                  squared sum), see Brivel_Denoise_Picture
%     'candidates' what a patch may be transformed by (of two stages, the second):
%                  'directions' (default), 'directions+dct' (the block's 2-D DCT too,
%                  direction D + 1 in DETAILS) or 'dct' (the 2-D DCT alone)
%     'first_stage' with 'stages', 2: 'directions' (default) or 'dct', the 2-D DCT alone
%                  (its threshold then 2.7 SIGMA unless 'threshold' says otherwise)
%     'choice'     'energy' (default, Pick_Dir's) or 'least-error': for Wiener shrinkage
%                  (the rule 'wiener' or the second of two stages), the candidate whose
%                  guide coefficients give the least sum of Wiener gains from 'exempt' on
%                  (the expected error of the shrinkage); 'directions+dct' needs it
%   The options of the grouped methods alone ('hard', 'wiener') are refused with 'patches'.
%   SIGMA is one value, one a channel (1-by-C), or [] to estimate it on every channel
%   denoised (brivel_estimate_sigma; in opponent colours with the grouped methods, the mean
%   of the three channels' estimates, since the three are grouped together).
%   [OUT, DETAILS] = BRIVEL_DENOISE(...) also gives a struct: directions (with 'patches'
%   every patch's, counted from 1, in brivel_patches' order, one row a channel; [] with the
%   grouped methods), sigma (every channel's) and parameters: every setting the picture
%   depends on, with the keys and values Python's record has, so that a record of one host
%   reruns the call in the other. With the grouped methods: method, stages, hard and wiener
%   (structs of every field of the stage as the call ran it, kinds by name, across 'haar' or
%   'hadamard', combine true or false; a 1-by-C struct array where the channels' SIGMAs gave
%   them different stages), colour, shared (true: the channels grouped on the luma), clip
%   ([-Inf Inf]: none), sigma, sigma_estimated, version. With 'patches': n, step,
%   directions, custom_table, table_digest (brivel_table_digest of the table used),
%   threshold (of the first stage of two; the second shrinks by Wiener's gains with the
%   same SIGMA), rule, k, level (Inf: full), exempt, colour ('none' or 'opponent'), clip
%   ([-Inf Inf]: none), guided, stages, weighted, candidates, first_stage ([] for one
%   stage), choice, sigma, sigma_estimated, version.
%
%   PICTURE is H-by-W (gray) or H-by-W-by-C (each channel on its own), double or any
%   numeric class (taken as its values: uint8 stays 0..255), at least a patch in size,
%   without NaN or Inf. With 'patches' no value may lie beyond sqrt(realmax) / (2 sqrt(h w))
%   in size (8.4e152 for 8-by-8 patches; sqrt(h w) times less with two stages, sqrt(3)
%   times less in opponent colours); with the grouped methods, beyond what
%   Brivel_Denoise_Groups takes. SIGMA finite and >= 0, of any numeric class (taken as its
%   value); 'threshold' finite. The work runs in the modules, on their threads, in strips of
%   the picture. The defaults of 'patches' gave the best mean PSNR gain on the sample
%   photographs of scikit-image at SIGMA = 10, 20, 30 among its settings. With 'patches',
%   Python's brivel.denoise has the same defaults and gives the same picture, bit for bit.
%
%   Example:
%     clean = brivel_test_image(256);
%     noisy = clean + 20 * randn(256);
%     out = brivel_denoise(noisy, 20);
%     [brivel_psnr(clean, noisy), brivel_psnr(clean, out)]
%
%   See also Brivel_Denoise_Groups, Brivel_Denoise_Picture, brivel_approximate, brivel_psnr.
if nargin < 2
  error('brivel_denoise: give PICTURE and SIGMA, the standard deviation of the noise');
end
codes = brivel_settings();   % the rule codes and defaults, as the core names them
options = struct('method', 'groups', 'n', codes.denoise_patch, 'step', codes.denoise_step, ...
                 'directions', codes.denoise_directions, 'threshold', [], 'rule', 'hard', ...
                 'k', codes.denoise_k, 'level', Inf, 'exempt', codes.denoise_exempt, ...
                 'table', [], 'colour', '', 'clip', [], 'guide', [], ...
                 'stages', codes.denoise_stages, 'weighted', false, 'progress', false, ...
                 'candidates', 'directions', 'first_stage', 'directions', 'choice', 'energy', ...
                 'hard', [], 'wiener', []);
options = brivel_options(options, varargin, 'brivel_denoise');
given = varargin(1:2:end);   % the options named, as written
names = {'groups', 'bm3d', 'patches'};
method = names{option_code(options.method, names, 1:3, '''method''')};
if strcmp(method, 'patches')
  named = given(ismember(given, {'hard', 'wiener'}));
  if ~isempty(named)
    error('brivel_denoise: ''%s'' goes with ''method'', ''groups'' or ''bm3d''', named{1});
  end
  if nargout > 1
    [out, details] = denoise_patches(picture, sigma, options, codes);
  else
    out = denoise_patches(picture, sigma, options, codes);
  end
  return
end
named = given(ismember(given, {'n', 'step', 'directions', 'table', 'threshold', 'rule', 'k', ...
                               'level', 'exempt', 'guide', 'weighted', 'candidates', ...
                               'first_stage', 'choice'}));
if ~isempty(named)
  error('brivel_denoise: ''%s'' goes with ''method'', ''patches''', named{1});
end
if nargout > 1
  [out, details] = denoise_grouped(picture, sigma, options, given, codes, method);
else
  out = denoise_grouped(picture, sigma, options, given, codes, method);
end
end

function [out, details] = denoise_patches(picture, sigma, options, codes)
% The direction-adaptive patches at every position, in Brivel_Denoise_Picture.
caller = 'brivel_denoise';
if ischar(options.colour) && strcmp(options.colour, 'none')
  options.colour = '';
end
shape = brivel_check(caller, '''n''', options.n, 'shape');
stages = brivel_check(caller, '''stages''', options.stages, 'positive', 2);
% Values that grow beyond the picture's: the first of two stages' picture (which the second
% picks its directions on) by up to sqrt(h w), opponent colours by up to sqrt(3).
[factor, when] = value_growth(shape, stages, options.colour);
picture = brivel_check(caller, 'PICTURE', picture, 'picture', shape, factor, when);
channels = size(picture, 3);
sigma = check_sigma(sigma, channels);
steps = brivel_check(caller, '''step''', options.step, 'steps', shape);
% The module's codes of the candidates (their places in the settings' list, from 0: the
% directions, then each kind the denoiser takes beside them and alone) and of the choices.
names = codes.denoise_candidates;
candidates = option_code(options.candidates, names, 0:numel(names) - 1, '''candidates''');
alone = find(cellfun(@isempty, strfind(names, '+')));
first_stage = option_code(options.first_stage, names(alone), alone - 1, '''first_stage''');
choice = option_code(options.choice, {'energy', 'least-error'}, ...
                     [codes.denoise_choice_energy, codes.denoise_choice_least_error], '''choice''');
if first_stage ~= 0 && stages ~= 2
  error('brivel_denoise: ''first_stage'' goes with ''stages'', 2');
end
if isempty(options.threshold)
  options.threshold = codes.denoise_threshold;
  if stages == 2 && first_stage ~= 0
    options.threshold = codes.dct_first_stage_threshold;
  elseif stages == 2
    options.threshold = codes.two_stage_threshold;
  end
end
threshold = brivel_check(caller, '''threshold''', options.threshold, 'finite');
k = brivel_check(caller, '''k''', options.k, 'whole');
level = brivel_check(caller, '''level''', options.level, 'level');
exempt = brivel_check(caller, '''exempt''', options.exempt, 'whole');
rules = struct('hard', codes.rule_hard, 'soft', codes.rule_soft, 'wiener', codes.rule_wiener);
if ~ischar(options.rule) || size(options.rule, 1) ~= 1 || ~isfield(rules, options.rule)
  error('brivel_denoise: ''rule'' must be ''hard'', ''soft'' or ''wiener''');
end
weighted = check_flag(options.weighted, '''weighted''');
guide = options.guide;
progress = check_flag(options.progress, '''progress''');
if ~isempty(guide)
  [factor, when] = value_growth(shape, 1, options.colour);
  guide = brivel_check(caller, '''guide''', guide, 'picture', shape, factor, when);
  if ~isequal(size(guide), size(picture))
    error('brivel_denoise: ''guide'' must be of PICTURE''s size');
  end
end
if stages == 2 && ~strcmp(options.rule, 'hard')
  error('brivel_denoise: two stages take the rule ''hard''');
end
stage_candidates = candidates;
if stages == 2
  stage_candidates = [first_stage, candidates];
end
clip = check_clip(options.clip);
T = brivel_table(caller, options.table, shape, options.directions);
if ~isempty(options.colour) && numel(sigma) > 1 && any(sigma ~= sigma(1))
  error('brivel_denoise: opponent colours need one SIGMA for every channel');
end
work = brivel_colour(caller, picture, options.colour, 'forward');
if ~isempty(guide)
  guide = brivel_colour(caller, guide, options.colour, 'forward');
end
sigma_estimated = isempty(sigma);
if isempty(sigma)
  sigma = brivel_estimate_sigma(work);
elseif numel(sigma) == 1
  sigma = sigma * ones(1, channels);
end
out = zeros(size(picture));
directions = [];
for c = 1:channels
  if stages == 2
    rule = codes.rule_two_stages;
    value = [threshold * sigma(c), sigma(c)];
  else
    rule = rules.(options.rule);
    value = threshold * sigma(c);
    if rule == codes.rule_wiener
      value = sigma(c);
    end
  end
  if isempty(guide)
    channel_guide = [];
  else
    channel_guide = guide(:, :, c);
  end
  try
    if nargout > 1   % the directions the call picked, from the call itself
      [out(:, :, c), directions(c, :)] = Brivel_Denoise_Picture(work(:, :, c), T, steps, k, ...
          level, rule, value, exempt, shape, channel_guide, double(weighted), ...
          double(progress), stage_candidates, choice); %#ok<AGROW>
    else
      out(:, :, c) = Brivel_Denoise_Picture(work(:, :, c), T, steps, k, level, rule, value, ...
                                            exempt, shape, channel_guide, double(weighted), ...
                                            double(progress), stage_candidates, choice);
    end
  catch failure
    error('brivel_denoise: %s', option_words(failure.message, options));
  end
end
out = brivel_colour(caller, out, options.colour, 'inverse');
if ~isempty(clip)
  out = min(max(out, clip(1)), clip(2));
end
if nargout > 1
  colour = options.colour;
  if isempty(colour)
    colour = 'none';
  end
  if isempty(clip)
    clip = [-Inf Inf];
  end
  first_stage_name = [];
  if stages == 2
    first_stage_name = options.first_stage;
  end
  details = struct('directions', directions, 'sigma', sigma, 'parameters', ...
                   struct('method', 'patches', 'n', options.n, 'step', options.step, ...
                          'directions', size(T, 2), ...
                          'custom_table', ~isempty(options.table), ...
                          'table_digest', brivel_table_digest(T), 'threshold', threshold, ...
                          'rule', options.rule, 'k', k, 'level', level, 'exempt', exempt, ...
                          'colour', colour, 'clip', clip, 'guided', ~isempty(guide), ...
                          'stages', stages, 'weighted', logical(weighted), ...
                          'candidates', options.candidates, ...
                          'first_stage', first_stage_name, 'choice', options.choice, ...
                          'sigma', sigma, 'sigma_estimated', sigma_estimated, ...
                          'version', brivel_version()));
end
end

function [out, details] = denoise_grouped(picture, sigma, options, given, codes, method)
% The grouped denoiser, the toolkit's stages or BM3D's, in Brivel_Denoise_Groups.
caller = 'brivel_denoise';
stages = codes.groups_stages;
if any(strcmp(given, 'stages'))
  stages = brivel_check(caller, '''stages''', options.stages, 'positive', 2);
end
fields = {'patch', 'step', 'search', 'group_max', 'match', 'kinds', 'directions', 'across', ...
          'threshold', 'kaiser', 'combine'};
[hard_changes, hard_changed] = stage_changes(options.hard, 'hard', fields, codes);
[wiener_changes, wiener_changed] = stage_changes(options.wiener, 'wiener', fields, codes);
check_flag(options.progress, '''progress''');
clip = check_clip(options.clip);
picture = brivel_check(caller, 'PICTURE', picture, 'picture');
channels = size(picture, 3);
colour = options.colour;
if ~any(strcmp(given, 'colour'))
  colour = 'none';
  if channels == 3
    colour = 'opponent';
  end
elseif isempty(colour)
  colour = 'none';
end
sigma = check_sigma(sigma, channels);
work = brivel_colour(caller, picture, colour, 'forward');
opponent = strcmp(colour, 'opponent');
if opponent && numel(sigma) > 1 && any(sigma ~= sigma(1))
  error('brivel_denoise: opponent colours need one SIGMA for every channel');
end
sigma_estimated = isempty(sigma);
if sigma_estimated
  sigma = brivel_estimate_sigma(work);
  if opponent   % the three channels are grouped together, with one sigma
    sigma = mean(sigma) * ones(1, 3);
  end
elseif numel(sigma) == 1
  sigma = sigma * ones(1, channels);
end
% Opponent colours in one call, grouped on the luma; otherwise a call a channel.
calls = channels;
if opponent
  calls = 1;
end
hard = zeros(calls, numel(fields));
wiener = zeros(calls, numel(fields));
out = zeros(size(picture));
for c = 1:calls
  [hard(c, :), wiener(c, :)] = method_stages(codes, method, sigma(c));
  hard(c, hard_changed) = hard_changes(hard_changed);
  wiener(c, wiener_changed) = wiener_changes(wiener_changed);
  planes = c;
  if opponent
    planes = 1:3;
  end
  try
    out(:, :, planes) = Brivel_Denoise_Groups(work(:, :, planes), sigma(c), stages, ...
                                              hard(c, :), wiener(c, :), double(opponent));
  catch failure
    error('brivel_denoise: %s', group_words(failure.message, size(picture), hard(c, :), ...
                                            wiener(c, :), fields, c, opponent));
  end
end
out = brivel_colour(caller, out, colour, 'inverse');
if ~isempty(clip)
  out = min(max(out, clip(1)), clip(2));
end
if nargout > 1
  if isempty(clip)
    clip = [-Inf Inf];
  end
  details = struct('directions', [], 'sigma', sigma, 'parameters', ...
                   struct('method', method, 'stages', stages, ...
                          'hard', {stage_record(hard, fields, codes)}, ...
                          'wiener', {stage_record(wiener, fields, codes)}, 'colour', colour, ...
                          'shared', opponent, 'clip', clip, 'sigma', sigma, ...
                          'sigma_estimated', sigma_estimated, 'version', brivel_version()));
end
end

function [hard, wiener] = method_stages(codes, method, sigma)
% The method's two stages at SIGMA, as the core names them.
name = ['groups_' method];
high = '';
if sigma > codes.groups_high_sigma
  high = '_high';
end
hard = codes.([name '_hard' high]);
wiener = codes.([name '_wiener' high]);
end

function [values, changed] = stage_changes(given, name, fields, codes)
% A stage's fields that option NAME changes, as the module's values.
values = zeros(1, numel(fields));
changed = false(1, numel(fields));
if isempty(given)
  return
end
if ~isstruct(given) || ~isscalar(given)
  error('brivel_denoise: ''%s'' must be a struct of the stage''s fields (%s)', name, ...
        strjoin(fields, ', '));
end
names = fieldnames(given);
for i = 1:numel(names)
  at = find(strcmp(names{i}, fields), 1);
  if isempty(at)
    error('brivel_denoise: ''%s'' has no field ''%s'' (its fields: %s)', name, names{i}, ...
          strjoin(fields, ', '));
  end
  value = given.(names{i});
  what = sprintf('''%s'' field ''%s''', name, names{i});
  if strcmp(names{i}, 'kinds') && ischar(value)
    values(at) = kinds_code(value, what, codes);
  elseif strcmp(names{i}, 'across')
    across = find(strcmp(value, {'haar', 'hadamard'}), 1);
    if ~ischar(value) || isempty(across)
      error('brivel_denoise: %s must be ''haar'' or ''hadamard''', what);
    end
    values(at) = across - 1;
  elseif strcmp(names{i}, 'combine')
    values(at) = double(check_flag(value, what));
  else
    values(at) = brivel_check('brivel_denoise', what, value, 'level');   % a real number
  end
  changed(at) = true;
end
end

function code = kinds_code(text, what, codes)
% The bits of kinds named 'dct', 'haar2d+dct', ... ('' for none).
code = 0;
if isempty(text)
  return
end
parts = {};
if size(text, 1) == 1
  parts = strsplit(text, '+');
end
for i = 1:max(1, numel(parts))
  at = [];
  if ~isempty(parts)
    at = find(strcmp(parts{i}, codes.groups_kinds), 1);
  end
  if isempty(at)
    error(['brivel_denoise: %s must be kinds that group, joined by ''+'' (''%s''), or the ' ...
           'sum of their bits; got ''%s'''], what, strjoin(codes.groups_kinds, ''', '''), ...
          text(1, :));
  end
  code = bitor(code, codes.groups_kind_bits(at));
end
end

function record = stage_record(values, fields, codes)
% The stages of the calls, by their fields' names: one struct, or one a call where they
% differ.
if all(all(values == repmat(values(1, :), size(values, 1), 1)))
  values = values(1, :);
end
record = struct();
for c = 1:size(values, 1)
  for i = 1:numel(fields)
    record(c).(fields{i}) = values(c, i);
  end
  record(c).kinds = strjoin(codes.groups_kinds(bitand(values(c, 6), codes.groups_kind_bits) ~= 0), '+');
  across = {'haar', 'hadamard'};
  record(c).across = across{values(c, 8) + 1};
  record(c).combine = values(c, 11) == 1;
end
end

function text = group_words(text, shape, hard, wiener, fields, channel, opponent)
% What Brivel_Denoise_Groups refuses, in the options' words.
text = regexprep(regexprep(text, '^Brivel_Denoise_Groups: ', ''), '!$', '');
stage = regexp(text, '^The (hard|Wiener) stage \(\w+ input\)''s .*? \(value (\d+)\)(.*)$', ...
               'tokens', 'once');
if ~isempty(stage)
  text = sprintf('''%s'' field ''%s''%s', lower(stage{1}), fields{str2double(stage{2})}, ...
                 stage{3});
  return
end
stage = regexp(text, '^The (hard|Wiener) stage \(\w+ input\) needs a kind', 'tokens', 'once');
if ~isempty(stage)
  text = sprintf('''%s'' needs a kind (''kinds'') or ''directions''', lower(stage{1}));
  return
end
stage = regexp(text, 'must be at least a patch of the (hard|Wiener) stage', 'tokens', 'once');
if ~isempty(stage)
  patch = hard(1);
  if strcmp(stage{1}, 'Wiener')
    patch = wiener(1);
  end
  text = sprintf('PICTURE (%d-by-%d) is smaller than the ''%s'' stage''s patch (%d-by-%d)', ...
                 shape(1), shape(2), lower(stage{1}), patch, patch);
  return
end
large = regexp(text, 'must be at most (\S+) in size \(entry \((\d+), (\d+), (\d+)\)', ...
               'tokens', 'once');
if ~isempty(large)
  if opponent
    text = sprintf(['PICTURE holds a value too large to transform in opponent colours: ' ...
                    'opponent channel %s at (%s, %s) is beyond %s in size'], large{4}, ...
                   large{2}, large{3}, large{1});
  else
    where = sprintf('%s, %s', large{2}, large{3});
    if numel(shape) > 2
      where = sprintf('%s, %d', where, channel);
    end
    text = sprintf(['PICTURE holds a value too large to transform at (%s): every value ' ...
                    'must be at most %s in size'], where, large{1});
  end
end
end

function sigma = check_sigma(given, channels)
% SIGMA: [], one value, or one a channel; as doubles.
if ~isempty(given) && numel(given) ~= 1 && numel(given) ~= channels
  error('brivel_denoise: SIGMA must be one value or %d (one a channel)', channels);
end
sigma = zeros(1, numel(given));
for c = 1:numel(given)
  sigma(c) = brivel_check('brivel_denoise', 'SIGMA', given(c), 'finite');
end
end

function value = check_flag(value, name)
% A true or false option, as given.
if ~(islogical(value) || isnumeric(value)) || ~isscalar(value) || ~(value == 0 || value == 1)
  error('brivel_denoise: %s must be true or false', name);
end
end

function clip = check_clip(clip)
% The option 'clip': [] or [LOW HIGH], as doubles.
if ~isempty(clip) && (~isnumeric(clip) || ~isreal(clip) || numel(clip) ~= 2 || ~(clip(1) <= clip(2)))
  error('brivel_denoise: ''clip'' must be [LOW HIGH] with LOW <= HIGH');
end
clip = double(clip);   % the result stays double whatever the class of the bounds
end

function code = option_code(value, names, codes, name)
% The code of an option given by name, or an error naming the option and its names.
index = [];
if ischar(value) && size(value, 1) == 1
  index = find(strcmp(value, names), 1);
end
if isempty(index)
  error('brivel_denoise: %s must be ''%s''', name, strjoin(names, ''', '''));
end
code = codes(index);
end

function text = option_words(text, options)
% What the module refuses in a combination of settings (its own checks), in the options'
% words; anything else as it says it.
if ~isempty(strfind(text, 'Wiener shrinkage (rule 5) needs a guide'))
  text = 'the rule ''wiener'' needs a ''guide'' (or ''stages'', 2)';
elseif ~isempty(strfind(text, 'make their own guide'))
  text = 'two stages make their own guide: give no ''guide''';
elseif ~isempty(strfind(text, 'least expected error (fourteenth input) needs Wiener'))
  text = 'the choice ''least-error'' needs Wiener shrinkage (the rule ''wiener'' or ''stages'', 2)';
elseif ~isempty(strfind(text, 'need the choice by the least expected error'))
  text = sprintf('the candidates ''%s'' need the choice ''least-error''', options.candidates);
else
  text = regexprep(regexprep(text, '^Brivel_Denoise_Picture: ', ''), '!$', '');
end
end

function [factor, when] = value_growth(shape, stages, colour)
% How many times a call's values can exceed the picture's, and why.
factor = 1;
when = '';
if stages == 2
  factor = sqrt(shape(1) * shape(2));
  when = ' in two stages';
end
if ischar(colour) && strcmp(colour, 'opponent')
  factor = factor * sqrt(3);
  when = [when ' in opponent colours'];
end
end


%!test
%! randn ("state", 2);
%! clean = brivel_test_image (96);
%! noisy = clean + 20 * randn (96);
%! out = brivel_denoise (noisy, 20, 'method', 'patches');
%! assert (brivel_psnr (clean, out) > brivel_psnr (clean, noisy) + 6);
%! assert (brivel_denoise (noisy, 0, 'method', 'patches'), noisy, 1e-9);   # a threshold of 0 keeps everything
%! rgb = cat (3, noisy, noisy', fliplr (noisy));
%! both = brivel_denoise (rgb, 20, 'method', 'patches', 'step', 4, 'rule', 'soft', 'threshold', 1.5);
%! assert (size (both), [96 96 3]);
%! assert (both(:, :, 2), brivel_denoise (noisy', 20, 'method', 'patches', 'step', 4, 'rule', 'soft', 'threshold', 1.5));
%!test
%! randn ("state", 5);
%! clean = 120 + 60 * sin ((1:64)' / 9) * cos ((1:64) / 13);
%! noisy = clean + 10 * randn (64);
%! [out, details] = brivel_denoise (noisy, [], 'method', 'patches', 'clip', [0 255]);
%! assert (details.sigma > 8 && details.sigma < 12);
%! assert (min (out(:)) >= 0 && max (out(:)) <= 255);
%! assert (size (details.directions), [1 57^2]);
%! T = brivel_direction_table (8, 8);
%! assert (isequal (brivel_denoise (noisy, 10, 'method', 'patches', 'table', T(:, [1 5])), ...
%!                  brivel_denoise (noisy, 10, 'method', 'patches', 'table', T(:, [1 5]), 'directions', 3)));
%! rgb = cat (3, noisy, noisy', fliplr (noisy));
%! assert (size (brivel_denoise (rgb, [10 10 10], 'method', 'patches', 'colour', 'opponent')), [64 64 3]);
%!test
%! ## h-by-w patches, steps of their own down and across.
%! randn ("state", 6);
%! clean = brivel_test_image (64);
%! noisy = clean + 20 * randn (64);
%! [out, details] = brivel_denoise (noisy, 20, 'method', 'patches', 'n', [4 8], 'step', [2 4]);
%! assert (brivel_psnr (clean, out) > brivel_psnr (clean, noisy) + 4);
%! [~, grid] = brivel_patches (noisy, [4 8], [2 4]);
%! assert (size (details.directions), [1 grid.rows * grid.cols]);
%! assert (details.parameters.n, [4 8]);
%!error <'step' must be from 1 to 4 down and from 1 to 8 across> brivel_denoise (ones (8), 1, 'method', 'patches', 'n', [4 8], 'step', [5 1])
%!test
%! ## Two stages and weights: better than one stage on a photograph-like picture.
%! randn ("state", 8);
%! clean = brivel_test_image (96);
%! noisy = clean + 20 * randn (96);
%! one = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2);
%! two = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'stages', 2, 'weighted', true);
%! assert (brivel_psnr (clean, two) > brivel_psnr (clean, one));
%! assert (isequal (brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'rule', 'wiener', 'guide', one), ...
%!                  Brivel_Denoise_Picture (noisy, brivel_direction_table (8, 8), 2, 8, Inf, ...
%!                                          5, 20, 1, [], one)));
%! [~, details] = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 4, 'guide', one);
%! assert (details.directions, Pick_Dir (brivel_patches (one, 8, 4), brivel_direction_table (8, 8), 8, Inf));
%! ## The DCT first, then the directions and the DCT by the least expected error: the
%! ## module's two stages with those codes, and its threshold of 2.7 SIGMA.
%! hybrid = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'stages', 2, 'first_stage', 'dct', ...
%!                          'candidates', 'directions+dct', 'choice', 'least-error');
%! assert (isequal (hybrid, Brivel_Denoise_Picture (noisy, brivel_direction_table (8, 8), 2, ...
%!                  8, Inf, 6, [2.7 * 20, 20], 1, [], [], 0, 0, [2 1], 1)));
%! [~, details] = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 4, 'guide', one, 'rule', 'wiener', ...
%!                                'candidates', 'dct');
%! assert (all (details.directions == 9));
%!error <needs a 'guide'> brivel_denoise (ones (8), 1, 'method', 'patches', 'rule', 'wiener')
%!error <'candidates' must be 'directions', 'directions\+dct', 'dct'> brivel_denoise (ones (8), 1, 'method', 'patches', 'candidates', 'haar')
%!error <'choice' must be 'energy', 'least-error'> brivel_denoise (ones (8), 1, 'method', 'patches', 'choice', 1)
%!error <'first_stage' goes with 'stages', 2> brivel_denoise (ones (8), 1, 'method', 'patches', 'first_stage', 'dct')
%!error <the choice 'least-error' needs Wiener shrinkage> brivel_denoise (ones (8), 1, 'method', 'patches', 'choice', 'least-error')
%!error <the candidates 'directions\+dct' need the choice 'least-error'> brivel_denoise (ones (8), 1, 'method', 'patches', 'stages', 2, 'candidates', 'directions+dct')
%!error <two stages take the rule 'hard'> brivel_denoise (ones (8), 1, 'method', 'patches', 'stages', 2, 'rule', 'soft')
%!error <two stages make their own guide: give no 'guide'> brivel_denoise (ones (8), 1, 'method', 'patches', 'stages', 2, 'guide', ones (8))
%!error <'guide' must be of PICTURE's size> brivel_denoise (ones (8), 1, 'method', 'patches', 'guide', ones (9))
%!error <'weighted' must be true or false> brivel_denoise (ones (8), 1, 'method', 'patches', 'weighted', 2)
%!error <'progress' must be true or false> brivel_denoise (ones (8), 1, 'method', 'patches', 'progress', 'yes')
%!test
%! ## Progress printed, the result unchanged.
%! randn ("state", 9);
%! noisy = 100 + 20 * randn (64, 300);
%! printed = evalc ("out = brivel_denoise (noisy, 20, 'method', 'patches', 'progress', true);");
%! assert (isequal (out, brivel_denoise (noisy, 20, 'method', 'patches')));
%! assert (! isempty (strfind (printed, "Brivel_Denoise_Picture: 100% (")));
%!error <opponent colours need one SIGMA> brivel_denoise (rand (8, 8, 3), [1 2 3], 'colour', 'opponent')
%!error <SIGMA must be one value or 3> brivel_denoise (rand (8, 8, 3), [1 2])
%!error <column 2 of 'table' is not a permutation> brivel_denoise (ones (8), 1, 'method', 'patches', 'table', [(1:64)', ones(64, 1)])
%!error <SIGMA must be a finite number .= 0> brivel_denoise (ones (8), -1)
%!error <SIGMA must be a real number> brivel_denoise (ones (8), 'a')
%!error <'rule' must be> brivel_denoise (ones (8), 1, 'method', 'patches', 'rule', 'median')
%!error <unknown option 'stpe'> brivel_denoise (ones (8), 1, 'stpe', 2)
%!error <give PICTURE and SIGMA> brivel_denoise (ones (8))
%!error <'step' must be a whole number from 1 to 8; got 9> brivel_denoise (ones (8), 1, 'method', 'patches', 'step', 9)
%!error <'threshold' must be a finite number .= 0> brivel_denoise (ones (8), 0, 'method', 'patches', 'threshold', Inf)
%!error <value too large to transform> brivel_denoise (1e308 * ones (8), 1, 'method', 'patches')
%!error <PICTURE must be a full real> brivel_denoise (sparse (ones (8)), 1)
%!error <smaller than a patch> brivel_denoise (ones (8), 1, 'method', 'patches', 'n', 3000)
%!test
%! ## SIGMA of any numeric class is its value; the result is double whatever the bounds' class.
%! randn ("state", 3);
%! noisy = 100 + 20 * randn (24);
%! expected = brivel_denoise (noisy, 20);
%! assert (isequal (brivel_denoise (noisy, int8 (20)), expected));
%! assert (isequal (brivel_denoise (noisy, single (20)), expected));
%! clipped = brivel_denoise (noisy, 20, 'clip', int8 ([0 100]));
%! assert (class (clipped), 'double');
%! assert (isequal (clipped, min (max (expected, 0), 100)));
%!error <SIGMA must be a finite number .= 0> brivel_denoise (ones (8), Inf, 'method', 'patches', 'threshold', 0)
%!error <column 1 of 'table' is not a permutation|'table' must be a full real matrix> brivel_denoise (ones (8), 1, 'method', 'patches', 'table', sparse (brivel_direction_table (8, 8)))
%!error <option 1 must be named by text> brivel_denoise (ones (8), 20, {1}, 2)
%!error <PICTURE holds a value too large to transform at \(1, 1\): with 8-by-8 patches in two stages> brivel_denoise (5e152 * ones (24), 1, 'method', 'patches', 'stages', 2)
%!error <PICTURE holds a value too large to transform at \(1, 1, 1\): with 8-by-8 patches in opponent colours> brivel_denoise (8e152 * ones (24, 24, 3), 1, 'method', 'patches', 'colour', 'opponent')
%!test
%! ## The details' directions are those the call picked: of two stages, on the first's picture.
%! randn ("state", 11);
%! noisy = 100 + 20 * randn (40, 52);
%! T = brivel_direction_table (8, 8);
%! [two, details] = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'stages', 2);
%! first = brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'threshold', 3.8);
%! assert (details.directions, Pick_Dir (brivel_patches (first, 8, 2), T, 8, Inf));
%! assert (isequal (two, brivel_denoise (noisy, 20, 'method', 'patches', 'step', 2, 'stages', 2)));
