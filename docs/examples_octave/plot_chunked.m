% A large picture in blocks of patches, one block a worker (parfor with MATLAB's pool).
clean = repmat (double (imread ('camera.png')), 2, 2);   % scikit-image's sample photograph
T = brivel_direction_table (8, 8);
P = brivel_patches (clean, 8);
d = brivel_pick_dir_blocks (P, T, 8, 6, 4096);
fprintf ('%d patches in blocks of 4096: the same as one call: %d\n', size (P, 2), ...
        isequal (d, Pick_Dir (P, T, 8, 6)));
A = brivel_direction_angles (8);
imagesc (A(reshape (d, 128, 128)), [0 180]); axis image off;
