% Direction maps over a photograph.
picture = double (imread ('camera.png'));       % scikit-image's sample photograph
picture = picture(65:320, 129:384);
T = brivel_direction_table (8, 8);
[P, grid] = brivel_patches (picture, 8);
d = Pick_Dir (P, T, 6, 6);
angles = brivel_direction_angles (8);
map = angles(brivel_direction_map (d, grid));
subplot (1, 2, 1); imagesc (picture); colormap gray; axis image off;
subplot (1, 2, 2); imagesc (map, [0 180]); axis image off;
