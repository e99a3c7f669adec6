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
%   against PICTURE). PICTURE is H-by-W or H-by-W-by-C (each channel on its own). Python's
%   brivel.approximate gives the same pictures.
%
%   Example:
%     R = brivel_approximate(brivel_test_image(128), 8, 8);
%     [R.psnr, R.plain_psnr]
%
%   See also brivel_denoise, Brivel_Keep, Pick_Dir, brivel_psnr.
options = brivel_options(struct('directions', 8, 'level', Inf, 'peak', [], 'budget', []), ...
                         varargin, 'brivel_approximate');
if isempty(K) == isempty(options.budget)
  error('brivel_approximate: give K, or [] and the option ''budget''');
end
T = brivel_direction_table(n, options.directions);
result = struct('picture', zeros(size(picture)), 'directions', [], ...
                'plain', zeros(size(picture)), 'psnr', 0, 'plain_psnr', 0);
for c = 1:size(picture, 3)
  channel = double(picture(:, :, c));
  P = brivel_patches(channel, n);
  if isempty(K)
    rule = {2, options.budget};
    scored = max(1, floor(options.budget / columns(P)));
  else
    rule = {1, K};
    scored = K;
  end
  d = Pick_Dir(P, T, scored, options.level);
  plain = zeros(1, columns(P));
  [H, W] = size(channel);
  for pass = 1:2
    g = {d - 1, plain}{pass};
    C = Brivel_Keep(Brivel_Forward_Complex(P, g, T, options.level), rule{:});
    rebuilt = brivel_unpatch(Brivel_Backward_Complex(C, g, T, options.level), n, H, W);
    if pass == 1
      result.picture(:, :, c) = rebuilt;
    else
      result.plain(:, :, c) = rebuilt;
    end
  end
  result.directions(c, :) = d;
end
peak = {};
if ~isempty(options.peak)
  peak = {options.peak};
end
result.psnr = brivel_psnr(picture, result.picture, peak{:});
result.plain_psnr = brivel_psnr(picture, result.plain, peak{:});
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
