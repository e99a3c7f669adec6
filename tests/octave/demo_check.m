% SPDX-License-Identifier: BSD-3-Clause
function demo_check()
% The demo writes both pictures, and they show what they say: the map of chosen directions
% holds several angles, drawn in several colours where its panel is (not one flat square).
d = tempname();
drawn = brivel_demo('', d);
pictures = fullfile(d, 'brivel_demo.png');
ok = exist(pictures, 'file') && exist(fullfile(d, 'brivel_demo_psnr.png'), 'file');
angles = unique(drawn.angles(:));
ok = ok && numel(angles) >= 4 && all(angles >= 0 & angles < 180);
printf('the direction map holds %d angles\n', numel(angles));
% The map's panel, inside its frame: the lower right quarter, left of the colour bar.
image = double(imread(pictures));
[h, w, ~] = size(image);
panel = image(round(0.6 * h):round(0.9 * h), round(0.5 * w):round(0.75 * w), :);
pixels = reshape(panel, [], 3);
coloured = pixels(max(pixels, [], 2) - min(pixels, [], 2) > 100, :);
colours = size(unique(coloured, 'rows'), 1);
printf('its panel is drawn in %d colours\n', colours);
ok = ok && colours >= 4;
confirm_recursive_rmdir(false);
rmdir(d, 's');
if ~ok
  error('demo_check: the demo''s pictures do not show what they say');
end
end
