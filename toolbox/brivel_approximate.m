% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function result = brivel_approximate(picture, n, K, varargin)
%BRIVEL_APPROXIMATE Rebuild a picture from few direction-adaptive Haar coefficients.
%   R = BRIVEL_APPROXIMATE(PICTURE, N, K) cuts the picture into non-overlapping N-by-N
%   patches (a last row and column at the far edges, see brivel_patches), picks every
%   patch's direction (Pick_Dir with K), keeps its K largest coefficients along it
%   (Brivel_Keep), transforms back and pastes the patches back; and does the same with plain
%   Haar (every patch read in its first scan direction, row by row) for comparison.
%   R = BRIVEL_APPROXIMATE(PICTURE, N, [], 'budget', B) keeps the B largest coefficients of
%   the whole picture instead (per channel); directions are then picked with
%   K = max(1, floor(B / patches)).
%   Options: 'directions' (8), 'level' (Inf), 'peak' (see brivel_psnr), 'budget'.
%
%   R is a struct: picture (the rebuilt picture), directions (1-by-P per channel, the
%   directions counted from 1), plain (the plain-Haar picture), psnr and plain_psnr (dB
%   against PICTURE). PICTURE is H-by-W or H-by-W-by-C (each channel on its own), of any
%   numeric class (taken as its values), every value finite and at most
%   sqrt(realmax) / (2 N) in size. A budget's ties go to the earlier patch (column of patches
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
options = brivel_options(struct('directions', 8, 'level', Inf, 'peak', [], 'budget', []), ...
                         varargin, 'brivel_approximate');
caller = 'brivel_approximate';
if isempty(K) == isempty(options.budget)
  error('brivel_approximate: give K, or [] and the option ''budget''');
end
n = brivel_check(caller, 'N', n, 'positive');
if isempty(K)
  budget = brivel_check(caller, '''budget''', options.budget, 'whole');
else
  K = brivel_check(caller, 'K', K, 'whole');
end
directions = brivel_check(caller, '''directions''', options.directions, 'positive');
level = brivel_check(caller, '''level''', options.level, 'level');
peak = {};
if ~isempty(options.peak)
  peak = {options.peak};
end
picture = brivel_check(caller, 'PICTURE', picture, 'picture', n);
T = brivel_direction_table(n, directions);
result = struct('picture', zeros(size(picture)), 'directions', [], ...
                'plain', zeros(size(picture)), 'psnr', 0, 'plain_psnr', 0);
[H, W, channels] = size(picture);
for c = 1:channels
  P = brivel_patches(picture(:, :, c), n);
  if isempty(K)
    rule = {2, budget};
    scored = max(1, floor(budget / size(P, 2)));
  else
    rule = {1, K};
    scored = K;
  end
  d = Pick_Dir(P, T, scored, level);
  result.picture(:, :, c) = rebuild(P, d - 1, T, level, rule, n, H, W);
  result.plain(:, :, c) = rebuild(P, zeros(1, size(P, 2)), T, level, rule, n, H, W);
  result.directions(c, :) = d;
end
result.psnr = brivel_psnr(picture, result.picture, peak{:});
result.plain_psnr = brivel_psnr(picture, result.plain, peak{:});
end

function picture = rebuild(P, g, T, level, rule, n, H, W)
% The picture from what RULE keeps of every patch's coefficients along directions G.
C = Brivel_Keep(Brivel_Forward_Complex(P, g, T, level), rule{:});
picture = brivel_unpatch(Brivel_Backward_Complex(C, g, T, level), n, H, W);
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
%!error <give K> brivel_approximate (ones (8), 8, 4, 'budget', 3)
%!error <give PICTURE, N and K> brivel_approximate (ones (8), 8)
%!error <K must be a real number> brivel_approximate (ones (8), 8, [4 8])
%!error <K must be a whole number .= 0; got 1.5> brivel_approximate (ones (8), 8, 1.5)
%!error <PICTURE holds a NaN> brivel_approximate ([ones(8, 7), NaN(8, 1)], 8, 4)
%!error <value too large to transform> brivel_approximate (1e308 * ones (8), 8, 4)
%!error <smaller than a patch> brivel_approximate (ones (16), 3000, 4)
