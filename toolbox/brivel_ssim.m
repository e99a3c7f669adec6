% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function value = brivel_ssim(reference, picture, peak)
%BRIVEL_SSIM Structural similarity of a picture to a reference (Wang et al. 2004).
%   VALUE = BRIVEL_SSIM(REFERENCE, PICTURE) is the mean SSIM over every 11-by-11 window
%   that fits the picture: local means, variances and covariance under a Gaussian window of
%   sigma 1.5 (normalised), C1 = (0.01 L)^2, C2 = (0.03 L)^2, L the peak as brivel_psnr picks
%   it; VALUE = BRIVEL_SSIM(REFERENCE, PICTURE, PEAK) names the peak. Colour pictures
%   (H-by-W-by-C) are averaged over their channels. The window sums run tap by tap and the
%   mean as one running sum down the columns, so Python's brivel.ssim gives the same bits.
%
%   Example:
%     clean = brivel_test_image(128);
%     brivel_ssim(clean, brivel_denoise(clean + 20 * randn(128), 20))
%
%   See also brivel_psnr, brivel_denoise.
if nargin < 2
  error('brivel_ssim: give REFERENCE and PICTURE');
end
if ~(isnumeric(reference) || islogical(reference)) || ...
    ~(isnumeric(picture) || islogical(picture)) || ~isreal(reference) || ~isreal(picture)
  error('brivel_ssim: REFERENCE and PICTURE must be real numeric arrays');
end
if ~isequal(size(reference), size(picture)) || ndims(reference) > 3
  error('brivel_ssim: REFERENCE and PICTURE must be of the same size, H-by-W or H-by-W-by-C');
end
if size(reference, 1) < 11 || size(reference, 2) < 11 || size(reference, 3) < 1
  error('brivel_ssim: REFERENCE and PICTURE must be at least 11 by 11, with a channel or more');
end
reference = double(full(reference));
picture = double(full(picture));
if nargin > 2
  L = brivel_peak('brivel_ssim', reference, peak);
else
  L = brivel_peak('brivel_ssim', reference);
end
c1 = (0.01 * L) * (0.01 * L);
c2 = (0.03 * L) * (0.03 * L);
% exp(-k^2 / 4.5) for k = 0 .. 5 (sigma 1.5), written out so that no library's exp enters.
half = [1.0, 0.8007374029168081, 0.41111229050718745, 0.1353352832366127, ...
        0.028565500784550377, 0.0038659201394728076];
taps = [half(end:-1:2), half];
total = cumsum(taps);
w = taps / total(end);
channels = size(reference, 3);
values = zeros(1, channels);
for c = 1:channels
  x = reference(:, :, c);
  y = picture(:, :, c);
  mx = window_mean(x, w);
  my = window_mean(y, w);
  sxx = window_mean(x .* x, w) - mx .* mx;
  syy = window_mean(y .* y, w) - my .* my;
  sxy = window_mean(x .* y, w) - mx .* my;
  index = ((2 * mx .* my + c1) .* (2 * sxy + c2)) ./ ((mx .* mx + my .* my + c1) .* (sxx + syy + c2));
  running = cumsum(index(:));
  values(c) = running(end) / numel(index);
end
running = cumsum(values);
value = running(end) / channels;
end

function out = window_mean(x, w)
% Weighted sums over every 11-by-11 window that fits: down the columns, then across.
h = size(x, 1) - 10;
wd = size(x, 2) - 10;
down = w(1) * x(1:h, :);
for k = 2:11
  down = down + w(k) * x(k:k + h - 1, :);
end
out = w(1) * down(:, 1:wd);
for k = 2:11
  out = out + w(k) * down(:, k:k + wd - 1);
end
end

%!test
%! x = 255 * rand (32, 40);
%! assert (brivel_ssim (x, x), 1, 1e-12);
%! y = x + 10 * randn (32, 40);
%! assert (brivel_ssim (x, y) < brivel_ssim (x, (x + y) / 2));
%! assert (brivel_ssim (cat (3, x, x), cat (3, y, x)), (brivel_ssim (x, y) + 1) / 2, 1e-12);
%!error <at least 11 by 11> brivel_ssim (ones (5), ones (5))
%!assert (brivel_ssim (true (16), true (16)), 1, 1e-12)
%!error <must be at least 11 by 11, with a channel or more> brivel_ssim (zeros (48, 48, 0), zeros (48, 48, 0))
%!error <must be real numeric arrays> brivel_ssim ({1}, {1})
