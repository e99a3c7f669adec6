% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function result = brivel_approximate(picture, n, K, varargin)
%BRIVEL_APPROXIMATE Rebuild a picture from few direction-adaptive Haar coefficients.
%   R = BRIVEL_APPROXIMATE(PICTURE, N, K) cuts the picture into non-overlapping N-by-N
%   (or, with N = [H W], H-by-W) patches (a last row and column at the far edges, see brivel_patches), picks every
%   patch's direction (Pick_Dir with K), keeps its K largest coefficients along it
%   (Brivel_Keep), transforms back and pastes the patches back; and does the same with plain
%   Haar (every patch read in its first scan direction, row by row) for comparison.
%   R = BRIVEL_APPROXIMATE(PICTURE, N, [], 'budget', B) keeps the B largest coefficients of
%   the whole picture instead (per channel); directions are then picked with
%   K = max(1, floor(B / patches)).
%   Options: 'directions' (8), 'table' (a direction table of your own instead; column 1 is
%   the plain scan), 'pick_k' (Pick_Dir's count when it should differ from K), 'level'
%   (Inf), 'rate_weight' and 'direction_bits' (a rate-aware choice, see
%   Brivel_Pick_Dir_Rated; bits are required with a weight above 0), 'colour' ('none', or 'opponent':
%   an RGB picture in orthonormal opponent colours, see brivel_opponent), 'peak' (see
%   brivel_psnr), 'budget', 'guide' (a picture of PICTURE's size whose patches the
%   directions are picked on, a first estimate say).
%
%   R is a struct: picture (the rebuilt picture), directions (1-by-P per channel, the
%   directions counted from 1), plain (the plain-Haar picture), psnr and plain_psnr (dB
%   against PICTURE), peak (theirs), parameters (every setting the pictures depend on, as
%   Python's record gives them: n, k, budget, pick_k, directions, custom_table, table_digest
%   (brivel_table_digest of the table used), level (Inf: full), rate_weight,
%   direction_bits, colour ('none' or 'opponent'), guided, version; a setting not given is
%   [], None in Python). PICTURE is H-by-W or H-by-W-by-C (each channel on its own), of any
%   numeric class (taken as its values), every value finite and at most
%   sqrt(realmax) / (2 sqrt(h w)) in size for h-by-w patches (sqrt(3) times less in
%   opponent colours). A budget's ties go to the earlier patch (column of patches
%   by column, as brivel_patches cuts them). Python's brivel.approximate gives the same
%   pictures, bit for bit.
%
%   Example:
%     R = brivel_approximate(brivel_test_image(128), 8, 8);
%     [R.psnr, R.plain_psnr]
%
%   See also brivel_denoise, Brivel_Keep, Pick_Dir, brivel_psnr.
if nargin < 3
  error('brivel_approximate: give PICTURE, N and K (or [] and the option ''budget'')');
end
options = brivel_options(struct('directions', 8, 'table', [], 'pick_k', [], 'level', Inf, ...
                                'rate_weight', 0, 'direction_bits', [], 'colour', '', ...
                                'peak', [], 'budget', [], 'guide', []), varargin, ...
                         'brivel_approximate');
caller = 'brivel_approximate';
if ischar(options.colour) && strcmp(options.colour, 'none')
  options.colour = '';
end
if isempty(K) == isempty(options.budget)
  error('brivel_approximate: give K, or [] and the option ''budget''');
end
shape = brivel_check(caller, 'N', n, 'shape');
if isempty(K)
  budget = brivel_check(caller, '''budget''', options.budget, 'whole');
else
  K = brivel_check(caller, 'K', K, 'whole');
end
level = brivel_check(caller, '''level''', options.level, 'level');
pick_k = [];
if ~isempty(options.pick_k)
  pick_k = brivel_check(caller, '''pick_k''', options.pick_k, 'whole');
end
weight = brivel_check(caller, '''rate_weight''', options.rate_weight, 'finite');
if weight > 0 && isempty(options.direction_bits)
  error('brivel_approximate: a ''rate_weight'' above 0 needs ''direction_bits''');
end
% Opponent colours can take a value up to sqrt(3) times the picture's largest.
factor = 1;
when = '';
if ischar(options.colour) && strcmp(options.colour, 'opponent')
  factor = sqrt(3);
  when = ' in opponent colours';
end
picture = brivel_check(caller, 'PICTURE', picture, 'picture', shape, factor, when);
T = brivel_table(caller, options.table, shape, options.directions);
bits = options.direction_bits;
if ~isempty(bits)
  if ~isnumeric(bits) || ~isreal(bits) || issparse(bits) || numel(bits) ~= size(T, 2) || ...
      any(~isfinite(bits(:)) | bits(:) < 0)
    error(['brivel_approximate: ''direction_bits'' must be %d finite numbers >= 0, one a ' ...
           'direction'], size(T, 2));
  end
  bits = double(bits(:)');
end
guide = options.guide;
if ~isempty(guide)
  guide = brivel_check(caller, '''guide''', guide, 'picture', shape, factor, when);
  if ~isequal(size(guide), size(picture))
    error('brivel_approximate: ''guide'' must be of PICTURE''s size');
  end
  guide = brivel_colour(caller, guide, options.colour, 'forward');
end
if isempty(options.peak)
  peak = brivel_peak(caller, picture);
else
  peak = brivel_peak(caller, picture, options.peak);
end
work = brivel_colour(caller, picture, options.colour, 'forward');
result = struct('picture', zeros(size(picture)), 'directions', [], ...
                'plain', zeros(size(picture)), 'psnr', 0, 'plain_psnr', 0, 'peak', peak, ...
                'parameters', []);
[H, W, channels] = size(picture);
for c = 1:channels
  P = brivel_patches(work(:, :, c), shape);
  codes = brivel_settings();
  if isempty(K)
    rule = {codes.rule_budget, budget};
    scored = max(1, floor(budget / size(P, 2)));
  else
    rule = {codes.rule_k, K};
    scored = K;
  end
  if ~isempty(pick_k)
    scored = pick_k;
  end
  picked_on = P;
  if ~isempty(guide)
    picked_on = brivel_patches(guide(:, :, c), shape);
  end
  if weight > 0
    d = Brivel_Pick_Dir_Rated(picked_on, T, scored, level, weight, bits);
  else
    d = Pick_Dir(picked_on, T, scored, level);
  end
  result.picture(:, :, c) = rebuild(P, d - 1, T, level, rule, shape, H, W);
  result.plain(:, :, c) = rebuild(P, zeros(1, size(P, 2)), T, level, rule, shape, H, W);
  result.directions(c, :) = d;
end
result.picture = brivel_colour(caller, result.picture, options.colour, 'inverse');
result.plain = brivel_colour(caller, result.plain, options.colour, 'inverse');
result.psnr = brivel_psnr(picture, result.picture, peak);
result.plain_psnr = brivel_psnr(picture, result.plain, peak);
result.parameters = struct('n', n, 'k', K, 'budget', options.budget, 'pick_k', pick_k, ...
                           'directions', size(T, 2), 'custom_table', ~isempty(options.table), ...
                           'table_digest', brivel_table_digest(T), 'level', level, ...
                           'rate_weight', weight, 'direction_bits', bits, ...
                           'colour', colour_name(options.colour), 'guided', ~isempty(guide), ...
                           'version', brivel_version());
end

function name = colour_name(colour)
% The colour option as the record gives it in every host: 'none' or 'opponent'.
name = colour;
if isempty(colour)
  name = 'none';
end
end

function picture = rebuild(P, g, T, level, rule, shape, H, W)
% The picture from what RULE keeps of every patch's coefficients along directions G.
C = Brivel_Keep(Brivel_Forward_Complex(P, g, T, level), rule{:});
picture = brivel_unpatch(Brivel_Backward_Complex(C, g, T, level), shape, H, W);
end

%!test
%! [x, y] = meshgrid (1:64);
%! A = 255 * (x + 2 * y > 90);
%! R = brivel_approximate (A, 8, 4);
%! assert (R.psnr > R.plain_psnr);
%! assert (size (R.directions), [1 64]);
%! B = brivel_approximate (A, 8, [], 'budget', 256);
%! assert (B.psnr > brivel_approximate (A, 8, [], 'budget', 64).psnr);
%! assert (brivel_approximate (A, 8, 64).picture, A, 1e-10);
%! assert (R.peak, 255);
%! assert (R.parameters.version, brivel_version ());
%!test
%! ## A table of its own, a rate weight that keeps every patch on the plain scan.
%! [x, y] = meshgrid (1:32);
%! A = 255 * (x + 2 * y > 40);
%! T = brivel_direction_table (8, 4);
%! R = brivel_approximate (A, 8, 4, 'table', T(:, [1 3]));
%! assert (all (R.directions == 1 | R.directions == 2));
%! S = brivel_approximate (A, 8, 4, 'rate_weight', 1e12, 'direction_bits', [0 1 1 1 1 1 1 1]);
%! assert (all (S.directions == 1) && S.psnr == S.plain_psnr);
%!test
%! rgb = cat (3, magic (16), magic (16)', 2 * magic (16));
%! R = brivel_approximate (rgb, 8, 64, 'colour', 'opponent');
%! assert (R.picture, rgb, 1e-9);
%!error <give K> brivel_approximate (ones (8), 8, 4, 'budget', 3)
%!error <give PICTURE, N and K> brivel_approximate (ones (8), 8)
%!error <K must be a real number> brivel_approximate (ones (8), 8, [4 8])
%!error <K must be a whole number .= 0; got 1.5> brivel_approximate (ones (8), 8, 1.5)
%!error <PICTURE holds a NaN> brivel_approximate ([ones(8, 7), NaN(8, 1)], 8, 4)
%!error <value too large to transform> brivel_approximate (1e308 * ones (8), 8, 4)
%!error <smaller than a patch> brivel_approximate (ones (16), 3000, 4)
%!error <'direction_bits' must be 8 finite numbers .= 0> brivel_approximate (ones (16), 8, 4, 'direction_bits', [1 2])
%!error <'direction_bits' must be 8 finite numbers .= 0> brivel_approximate (ones (16), 8, 4, 'direction_bits', 'garbage')
%!error <with 8-by-8 patches in opponent colours> brivel_approximate (8e152 * ones (24, 24, 3), 8, 4, 'colour', 'opponent')
%!test
%! ## Directions from a guide: those Pick_Dir picks on the guide's patches.
%! A = brivel_test_image (32);
%! G = A';
%! R = brivel_approximate (A, 8, 4, 'guide', G);
%! assert (R.directions, Pick_Dir (brivel_patches (G, 8), brivel_direction_table (8, 8), 4, Inf));
%!error <'guide' must be of PICTURE's size> brivel_approximate (ones (16), 8, 4, 'guide', ones (8))
