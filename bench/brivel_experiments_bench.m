% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## brivel_experiments_bench ()
## Times keeping, thresholding and denoising in Octave: Brivel_Keep against the host's own
## cost of an output of the same size (brivel_host_floor) and against the sort-based m-code a
## user writes without it; Brivel_Denoise_Picture on a 512-by-512 picture at every position, against
## Pick_Dir alone on the same patches and the separate calls it stands for. Medians, ms.
function brivel_experiments_bench (repeats = 7)
  saved = getenv ("BRIVEL_NUM_THREADS");
  T = brivel_direction_table (8, 8);
  randn ("state", 1);
  P = 40 * randn (64, 262144);
  C = Brivel_Forward_Complex (P, Pick_Dir (P, T, 8, 6) - 1, T, 6);
  printf ("Brivel_Keep on 262144 patches of 64 coefficients (128 MB); ms, medians of %d\n",
          repeats);
  printf ("%-8s %-8s %10s %10s %11s %12s %12s\n", "rule", "threads", "Brivel_Keep", "host",
          "keep/host", "m-code", "m-code/keep");
  mcode = {@() keep_sorted (C, 8), @() C .* (abs (C) > 50), @() sign (C) .* max (abs (C) - 50, 0)};
  rules = {{1, 8}, {3, 50}, {4, 50}};
  names = {"k = 8", "hard", "soft"};
  for r = 1:3
    t_m = brivel_time_call (mcode{r}, 3);
    for setting = {"1", ""}
      setenv ("BRIVEL_NUM_THREADS", setting{1});
      [t_keep, t_host] = brivel_time_pair (@() Brivel_Keep (C, rules{r}{:}), @() brivel_host_floor (C),
                                    repeats);
      printf ("%-8s %-8s %10.1f %10.1f %11.2f %12.1f %12.1f\n", names{r},
              ifelse_text (isempty (setting{1}), "all", "1"), 1e3 * t_keep, 1e3 * t_host,
              t_keep / t_host, 1e3 * t_m, t_m / t_keep);
    endfor
  endfor

  printf ("\nBrivel_Denoise_Picture: 512-by-512 picture, every position (255025 patches), 8 directions; ms\n");
  [x, y] = meshgrid (0:511);
  noisy = 128 + 60 * sin (0.05 * x + 0.08 * y) + 40 * (x > y) + 20 * randn (512);
  for setting = {"", "1"}
    setenv ("BRIVEL_NUM_THREADS", setting{1});
    t_all = brivel_time_call (@() Brivel_Denoise_Picture (noisy, T, 1, 8, Inf, 3, 66, 1), repeats);
    Q = brivel_patches (noisy, 8, 1);
    d = Pick_Dir (Q, T, 8, Inf);
    D = Brivel_Forward_Complex (Q, d - 1, T, Inf);
    K = Brivel_Keep (D, 3, 66, 1);
    B = Brivel_Backward_Complex (K, d - 1, T, Inf);
    steps = {"brivel_patches", @() brivel_patches (noisy, 8, 1);
             "Pick_Dir", @() Pick_Dir (Q, T, 8, Inf);
             "Forward", @() Brivel_Forward_Complex (Q, d - 1, T, Inf);
             "Keep", @() Brivel_Keep (D, 3, 66, 1);
             "Backward", @() Brivel_Backward_Complex (K, d - 1, T, Inf);
             "brivel_unpatch", @() brivel_unpatch (B, 8, 512, 512, 1)};
    split = zeros (1, rows (steps));
    for s = 1:rows (steps)
      split(s) = brivel_time_call (steps{s, 2}, 3);
    endfor
    printf ("%s: Brivel_Denoise_Picture %.1f ms = %.2f times Pick_Dir alone; the separate calls:",
            ifelse_text (isempty (setting{1}), "every CPU", "one thread"), 1e3 * t_all,
            t_all / split(2));
    for s = 1:rows (steps)
      printf (" %s %.1f,", steps{s, 1}, 1e3 * split(s));
    endfor
    printf (" sum %.1f\n", 1e3 * sum (split));
    ## Two stages against one, interleaved so that a slow spell hits both alike.
    t = zeros (4, repeats);
    for r = 1:repeats
      t(1, r) = brivel_time_call (@() Brivel_Denoise_Picture (noisy, T, 1, 8, Inf, 3, 66, 1), 1);
      t(2, r) = brivel_time_call (@() Brivel_Denoise_Picture (noisy, T, 1, 8, Inf, 6, [76 20], 1), 1);
      t(3, r) = brivel_time_call (@() Brivel_Denoise_Picture (noisy, T, 1, 8, Inf, 6, [76 20], 1, [], [], 1), 1);
      ## The hybrid: the DCT first, then the directions and the DCT by the least error.
      t(4, r) = brivel_time_call (@() Brivel_Denoise_Picture (noisy, T, 1, 8, Inf, 6, [54 20], 1, [], [], 1, 0, [2 1], 1), 1);
    endfor
    m = median (t, 2);
    printf ("%s: two stages %.1f ms = %.2f times one stage (%.1f ms); weighted %.1f ms = %.2f times",
            ifelse_text (isempty (setting{1}), "every CPU", "one thread"), 1e3 * m(2),
            m(2) / m(1), 1e3 * m(1), 1e3 * m(3), m(3) / m(1));
    printf ("; the DCT, then the directions and the DCT by the least error %.1f ms = %.2f times\n",
            1e3 * m(4), m(4) / m(1));
  endfor
  setenv ("BRIVEL_NUM_THREADS", saved);
endfunction

function kept = keep_sorted (C, k)
  [~, order] = sort (abs (C), "descend");
  kept = zeros (size (C));
  idx = order(1:k, :) + rows (C) * (0:columns (C) - 1);
  kept(idx) = C(idx);
endfunction

function text = ifelse_text (condition, yes, no)
  if (condition)
    text = yes;
  else
    text = no;
  endif
endfunction

