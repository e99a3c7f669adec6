% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function drawn = brivel_demo(image_path, output_dir)
%BRIVEL_DEMO Direction-adaptive Haar against the block transforms it is compared with.
%   BRIVEL_DEMO runs on the built-in test image; BRIVEL_DEMO(IMAGE_PATH, OUTPUT_DIR) on a
%   picture file of your own, writing its pictures to OUTPUT_DIR (default '.').
%
%   Keeps the K largest coefficients of every 8-by-8 patch, for a range of K, with: the
%   direction-adaptive Haar transform (brivel_approximate: Pick_Dir, Brivel_Forward_Complex,
%   Brivel_Keep, Brivel_Backward_Complex), plain 1-D Haar of the row-by-row scan, the
%   separable 2-D Haar transform of each block (three levels) and the 2-D DCT of each block
%   (both written plainly below). Prints the PSNR of each, and the bits a pixel the
%   directions cost; writes OUTPUT_DIR/brivel_demo.png (original, plain and
%   direction-adaptive Haar at one K, the map of chosen directions) and brivel_demo_psnr.png
%   (PSNR against K). Colour pictures are taken as gray (luma, 0.299 R + 0.587 G + 0.114 B);
%   the calls themselves take colour pictures channel by channel. Runs in MATLAB and Octave.
%   DRAWN = BRIVEL_DEMO(...) also gives what the pictures show: original, plain, picture
%   (the two approximations at the shown K), and angles (every patch's chosen direction in
%   degrees, at its place).
%
%   See also brivel_approximate, brivel_direction_map.
if nargin < 1
  image_path = '';
end
if nargin < 2
  output_dir = '.';
end
n = 8;                 % patch side: 64 pixels a patch
level = 6;             % the full Haar decomposition of 64 values
orientations = 8;      % directions in the table: 0, 22.5, ..., 157.5 degrees
keep = [2 3 4 6 8 12 16 24 32];
shown_K = 8;           % the K of the pictures

if isempty(image_path)
  original = brivel_test_image(256);
  source = 'built-in test image';
else
  original = double(imread(image_path));
  if ndims(original) == 3
    original = 0.299 * original(:, :, 1) + 0.587 * original(:, :, 2) + 0.114 * original(:, :, 3);
  end
  if max(original(:)) > 255
    original = original * 255 / 65535;   % 16-bit pictures
  end
  source = image_path;
end
[H, W] = size(original);
[patches, grid] = brivel_patches(original, n);
N = size(patches, 2);
fprintf('%s: %d-by-%d pixels, %d patches of %d-by-%d, %d directions (%.3f bits a pixel)\n', ...
        source, H, W, N, n, n, orientations, log2(orientations) / (n * n));

names = {'1-D Haar', '2-D Haar', 'DCT', 'directional'};
psnr = zeros(numel(keep), numel(names));
times = zeros(1, 2);
fprintf('\n   K   %-11s %-11s %-11s %-11s  dir.-2-D Haar  dir.-DCT\n', names{:});
blocks = reshape(patches, n, n, N);
for i = 1:numel(keep)
  K = keep(i);
  t = tic;
  R = brivel_approximate(original, n, K, 'directions', orientations, 'level', level, ...
                         'peak', 255);
  times(1) = times(1) + toc(t);
  t = tic;
  haar2d = brivel_unpatch(reshape(block_keep(blocks, K, @haar2d_forward, @haar2d_inverse), ...
                                  n * n, N), n, H, W);
  dct2d = brivel_unpatch(reshape(block_keep(blocks, K, @dct_forward, @dct_inverse), ...
                                 n * n, N), n, H, W);
  times(2) = times(2) + toc(t);
  psnr(i, :) = [R.plain_psnr, brivel_psnr(original, haar2d, 255), ...
                brivel_psnr(original, dct2d, 255), R.psnr];
  fprintf('%4d   %6.2f dB   %6.2f dB   %6.2f dB   %6.2f dB      %+6.2f dB  %+6.2f dB\n', K, ...
          psnr(i, :), psnr(i, 4) - psnr(i, 2), psnr(i, 4) - psnr(i, 3));
  if K == shown_K
    shown = {R.plain, R.picture, R.directions};
  end
end
calls = numel(keep);
fprintf('\nper K on %d patches: brivel_approximate (both Haar variants) %.1f ms, ', N, ...
        1e3 * times(1) / calls);
fprintf('2-D Haar and DCT %.1f ms\n', 1e3 * times(2) / calls);

if ~exist(output_dir, 'dir')
  mkdir(output_dir);
end
pictures = fullfile(output_dir, 'brivel_demo.png');
plot_file = fullfile(output_dir, 'brivel_demo_psnr.png');
scan_angles = brivel_direction_angles(orientations);
angles = scan_angles(brivel_direction_map(shown{3}, grid));
at = keep == shown_K;
write_pictures(original, shown, shown_K, psnr(at, 1), psnr(at, 4), angles, orientations, pictures);
write_psnr_plot(keep, psnr, names, plot_file);
fprintf('wrote %s and %s\n', pictures, plot_file);
if nargout > 0
  drawn = struct('original', original, 'plain', shown{1}, 'picture', shown{2}, ...
                 'angles', angles);
end
end

function blocks = block_keep(blocks, K, forward, inverse)
% The K largest coefficients of every n-by-n block (a stack n-by-n-by-N) in a transform.
[n, ~, N] = size(blocks);
C = forward(blocks);
kept = Brivel_Keep(reshape(C, n * n, N), 1, K);
blocks = inverse(reshape(kept, n, n, N));
end

function A = haar_level(s)
% One level of the orthonormal Haar transform of a run of s values, as an s-by-s matrix:
% averages on top, details below.
A = zeros(s);
for i = 1:s/2
  A(i, 2*i-1:2*i) = [1 1] / sqrt(2);
  A(s/2 + i, 2*i-1:2*i) = [1 -1] / sqrt(2);
end
end

function C = haar2d_forward(blocks)
% The separable 2-D Haar transform of every block: three levels, each on the rows and the
% columns of the approximations of the level before (Mallat's pyramid).
C = blocks;
s = size(blocks, 1);
while s > 1
  A = haar_level(s);
  for b = 1:size(C, 3)
    C(1:s, 1:s, b) = A * C(1:s, 1:s, b) * A';
  end
  s = s / 2;
end
end

function blocks = haar2d_inverse(C)
blocks = C;
s = 2;
while s <= size(C, 1)
  A = haar_level(s);
  for b = 1:size(C, 3)
    blocks(1:s, 1:s, b) = A' * blocks(1:s, 1:s, b) * A;
  end
  s = s * 2;
end
end

function D = dct_matrix(n)
% The orthonormal DCT-II matrix of size n.
[k, j] = ndgrid(0:n-1, 0:n-1);
D = sqrt(2 / n) * cos(pi * (2 * j + 1) .* k / (2 * n));
D(1, :) = D(1, :) / sqrt(2);
end

function C = dct_forward(blocks)
n = size(blocks, 1);
D = dct_matrix(n);
C = reshape(D * reshape(permute(reshape(D * reshape(blocks, n, []), size(blocks)), ...
                                [2 1 3]), n, []), size(blocks));
C = permute(C, [2 1 3]);
end

function blocks = dct_inverse(C)
n = size(C, 1);
D = dct_matrix(n)';
blocks = reshape(D * reshape(permute(reshape(D * reshape(C, n, []), size(C)), ...
                                     [2 1 3]), n, []), size(C));
blocks = permute(blocks, [2 1 3]);
end

function use_offscreen_plots()
% octave-cli has no windows: Octave draws through gnuplot into files. MATLAB draws
% invisible figures as they are.
if exist('OCTAVE_VERSION', 'builtin') && any(strcmp(feval('available_graphics_toolkits'), 'gnuplot'))
  warning('off', 'Octave:gnuplot-graphics');
  feval('graphics_toolkit', 'gnuplot');
end
end

function write_pictures(original, shown, K, plain_db, directional_db, angles, orientations, file)
use_offscreen_plots();
% Panels of the picture's own shape in a 2-by-2 grid, the figure cut to fit them, so that
% wide and tall pictures fill it alike; room on the right for the angle legend.
aspect = size(original, 2) / size(original, 1);
panel_w = 500;
panel_h = panel_w / aspect;
if panel_h > 460
  panel_h = 460;
  panel_w = panel_h * aspect;
end
margin = 16;
title_h = 34;
legend_w = 110;
fig_w = round(2 * panel_w + 3 * margin + legend_w);
fig_h = round(2 * (panel_h + title_h) + margin);
f = figure('visible', 'off', 'position', [0 0 fig_w fig_h]);
panels = {original, 'original';
          shown{1}, sprintf('plain Haar, K = %d: %.2f dB', K, plain_db);
          shown{2}, sprintf('directional Haar, K = %d: %.2f dB', K, directional_db);
          angles, 'chosen directions'};
for p = 1:4
  r = floor((p - 1) / 2);
  c = mod(p - 1, 2);
  x = margin + c * (panel_w + margin);
  y = margin + (1 - r) * (panel_h + title_h);
  axes('units', 'pixels', 'position', [x y panel_w panel_h]);
  if p < 4
    imagesc(max(0, min(255, panels{p, 1})), [0 255]);
    colormap(gca, gray(256));
  else
    imagesc(panels{p, 1}, [0 180]);
    colormap(gca, hsv(orientations));
    bar = colorbar('eastoutside');
    ylabel(bar, 'scan angle (degrees)');
  end
  axis image off;
  title(panels{p, 2});
end
print(f, file, '-dpng', '-r80');
close(f);
end

function write_psnr_plot(keep, psnr, names, file)
use_offscreen_plots();
f = figure('visible', 'off', 'position', [0 0 800 560]);
styles = {':o', '-^', '-v', '-s'};
hold on;
for m = 1:numel(names)
  plot(keep, psnr(:, m), styles{m}, 'linewidth', 2);
end
hold off;
grid on;
xlabel('coefficients kept per 8-by-8 patch (K)');
ylabel('PSNR (dB)');
legend(names, 'location', 'northwest');
title('Reconstruction quality against kept coefficients');
print(f, file, '-dpng', '-r80');
close(f);
end
