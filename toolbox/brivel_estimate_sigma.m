% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function sigma = brivel_estimate_sigma(picture)
%BRIVEL_ESTIMATE_SIGMA The standard deviation of white noise in a picture.
%   SIGMA = BRIVEL_ESTIMATE_SIGMA(PICTURE) estimates it from the finest Haar details: the
%   diagonal details ((a - b) - (c - d)) / 2 of the picture's 2-by-2 blocks from the top-left
%   corner (a, b the block's top row; a last odd row or column left out) are nearly all noise
%   on a natural picture, and their median absolute value over 0.6745 estimates SIGMA
%   (Donoho's rule). An H-by-W-by-C picture gives one value a channel (1-by-C). Python's
%   brivel.estimate_sigma gives the same bits.
%
%   Example:
%     brivel_estimate_sigma(brivel_test_image(256) + 10 * randn(256))   % near 10
%
%   See also brivel_denoise.
if nargin ~= 1 || ~isnumeric(picture) || ~isreal(picture) || ndims(picture) > 3 || ...
    size(picture, 1) < 2 || size(picture, 2) < 2
  error('brivel_estimate_sigma: PICTURE must be a real H-by-W or H-by-W-by-C array, at least 2 by 2');
end
picture = double(full(picture));
h = 2 * floor(size(picture, 1) / 2);
w = 2 * floor(size(picture, 2) / 2);
sigma = zeros(1, size(picture, 3));
for c = 1:size(picture, 3)
  a = picture(1:2:h, 1:2:w, c);
  b = picture(1:2:h, 2:2:w, c);
  lower_left = picture(2:2:h, 1:2:w, c);
  d = picture(2:2:h, 2:2:w, c);
  details = abs(((a - b) - (lower_left - d)) / 2);
  details = sort(details(:));
  middle = floor(numel(details) / 2);
  if mod(numel(details), 2) == 1
    m = details(middle + 1);
  else
    m = (details(middle) + details(middle + 1)) / 2;
  end
  sigma(c) = m / 0.6744897501960817;
end
end

%!test
%! randn ('state', 4);
%! s = brivel_estimate_sigma (10 * randn (256));
%! assert (s > 9.5 && s < 10.5);
%! assert (size (brivel_estimate_sigma (randn (9, 9, 3))), [1 3]);
%!assert (brivel_estimate_sigma (ones (4)), 0)
