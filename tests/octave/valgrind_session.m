% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## A realistic session of the modules and the helpers, including calls that end in errors,
## for a memory checker to watch.
rand ("state", 3);
M = 64;
P = 255 * rand (M, 400);
T = brivel_direction_table (8, 8);
for round = 1:3
  d = Pick_Dir (P, T, 8, 6);
  C = Brivel_Forward_Complex (P, d - 1, T, 6);
  Q = Brivel_Backward_Complex (C, d - 1, T, 6);
  Cc = Brivel_Forward_Complex (complex (P, P / 2), d - 1, T, 3);
  Qc = Brivel_Backward_Complex (Cc, d - 1, T, 3);
  R = Brivel_Backward_Complex (Brivel_Forward_Complex (P(1:12, :), d * 0, T(1:12, 1) * 0 + (1:12)', 3), d * 0, (1:12)', 3);
endfor
picture = brivel_test_image (48) + 10 * randn (48);
for round = 1:2
  K = Brivel_Keep (Cc, 1, 8, 1);
  B = Brivel_Keep (C, 2, 3000);
  S = Brivel_Keep (Cc, 4, 5);
  E = Brivel_Keep ([1e200; 1e201; 1e-200], 1, 2);
  U = Brivel_Paste (brivel_patches (picture, 8, 3), 48, 48, 3);
  D = Brivel_Denoise_Picture (picture, T, 2, 8, 6, 3, 33, 1);
  out = brivel_denoise (cat (3, picture, picture'), 10, 'method', 'patches', 'step', 4);
  small = struct ('search', 4);
  G = Brivel_Denoise_Groups (cat (3, picture, picture', picture), 10, 2, [8 3 4 16 2500 8 0 0 2.7 2 0], [8 3 4 32 400 6 4 0 0 2 1], 1);
  H = brivel_denoise (picture, [], 'method', 'bm3d', 'hard', small, 'wiener', small);
  R = brivel_approximate (picture, 8, [], 'budget', 200);
  db = brivel_psnr (picture, out(:, :, 1));
endfor
assert (isequal (U, picture));
assert (max (abs (Q(:) - P(:))) < 1e-10);
assert (max (abs (Qc(:) - complex (P(:), P(:) / 2))) < 1e-10);
bad = {
  @() Pick_Dir (P, T, 8)
  @() Pick_Dir (single (P), T, 8, 6)
  @() Pick_Dir (P, T, NaN, 6)
  @() Brivel_Forward_Complex (P, d + 8, T, 6)
  @() Brivel_Forward_Complex (P, d - 1, T)
  @() Brivel_Backward_Complex (C, zeros (0, 400), T, 6)
  @() Brivel_Backward_Complex (C, d - 1, sparse (T), 6)
  @() Brivel_Backward_Complex (C, d - 1, T * 0, 6)
  @() Brivel_Keep (C, [1 9], 1)
  @() Brivel_Keep (ones (2, 2, 2), 1, 1)
  @() Brivel_Paste (ones (64, 3), 48, 48, 2 + 3i)
  @() Brivel_Denoise_Picture (1e308 * ones (8), T, 1, 8, 6, 3, 1)
  @() Brivel_Denoise_Picture (picture, complex (T, 1), 1, 8, 6, 3, 1)
  @() brivel_denoise (picture, 20, 'method', 'patches', 'step', 9)
  @() Brivel_Denoise_Groups (picture, 20, 2, [8 3 99])
  @() Brivel_Denoise_Groups (cat (3, picture, picture, NaN (48)), 20)
  @() brivel_denoise (picture, 20, 'hard', struct ('search', 99))
  @() brivel_approximate (picture, 8)
  @() brivel_psnr ([], [])
};
for round = 1:3
  for i = 1:numel (bad)
    try
      x = bad{i} ();
      error ("no error from case %d", i);
    catch err
      assert (! strcmp (err.message, sprintf ("no error from case %d", i)));
    end_try_catch
  endfor
endfor
disp ("valgrind session done");
