% Direction maps over a photograph.
picture = double (imread ('camera.png'));       % scikit-image's sample photograph
picture = picture(65:320, 129:384);
T = brivel_direction_table (8, 8);
[P, grid] = brivel_patches (picture, 8);
d = Pick_Dir (P, T, 6, 6);
angles = brivel_direction_angles (8);
map = angles(brivel_direction_map (d, grid));
detail = reshape (std (P), grid.rows, grid.cols) > 12;
[r, c] = find (detail);
a = map(detail) * pi / 180;                      % from the horizontal, downwards
x = 8 * (c - 1) + 4.5; y = 8 * (r - 1) + 4.5;
subplot (1, 2, 1); imshow (repmat (picture / 255, [1 1 3]));  % in RGB: the colormap leaves it grey
hold on;
plot ([x - 3.5 * cos(a), x + 3.5 * cos(a)]', [y - 3.5 * sin(a), y + 3.5 * sin(a)]', 'r-');
hold off;
colours = [hsv(180); 1 1 1];                     % cyclic (0 and 180 degrees agree), then white
shown = map;
shown(~detail) = 181;                            % flat blocks blank: their direction says nothing
subplot (1, 2, 2); imagesc (shown, [0 181]); axis image; box on;
set (gca, 'XTick', [], 'YTick', []);             % the frame shows where the blank blocks are
colormap (colours); colorbar;
