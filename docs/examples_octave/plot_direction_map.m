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
subplot (1, 2, 1); imshow (picture, [0 255]); hold on;
plot ([x - 3.5 * cos(a), x + 3.5 * cos(a)]', [y - 3.5 * sin(a), y + 3.5 * sin(a)]', 'r-');
hold off;
subplot (1, 2, 2); imagesc (map, [0 180]); axis image off; colorbar;
