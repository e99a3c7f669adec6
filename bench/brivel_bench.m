## brivel_bench ([repeats])
## Times the three modules on three workloads against a straightforward vectorised Octave
## formulation of the same computation and against the host floor (a call that only creates
## an output of the same size and copies its input into it; timed alternately with each
## transform). Prints medians over repeated calls after one warm-up call, the ratios, and
## checks the results against the vectorised formulation; Pick_Dir also against the
## estimator as first designed (a host "sort" call per patch), which must agree bit for bit.
function brivel_bench (repeats = 11)
  workloads = {
    ## name, patch side, N, D, k, level, complex
    "(a) 8x8",          8,  65536,  8,  8, 3, false
    "(b) 4x4",          4, 262144,  4,  4, 2, false
    "(c) 16x16",       16,   8192, 16, 16, 4, false
    "(a) 8x8 complex",  8,  65536,  8,  8, 3, true
  };
  printf ("single thread, median of %d calls after a warm-up; times in ms\n\n", repeats);
  printf ("%-16s %-9s %9s %9s %9s %12s %12s\n", "workload", "module", "module", "peer",
          "floor", "peer/module", "module/floor");
  for w = 1:rows (workloads)
    [name, n, N, D, k, level, is_complex] = workloads{w, :};
    M = n * n;
    rand ("state", w);
    table = bench_table (n, D);
    P = rand (M, N);
    if (is_complex)
      P = complex (P, rand (M, N));
    endif
    geometry = floor (rand (1, N) * D);
    H = haar_matrix (M, level);

    ## Pick_Dir (real patches only: it reads the real plane).
    if (! is_complex)
      t_mod = time_call (@() Pick_Dir (P, table, k, level), repeats);
      t_peer = time_call (@() peer_pick_dir (P, table, k, H), repeats);
      t_design = time_call (@() brivel_pick_dir_host_sort (P, table, k, level), 3);
      d_mod = Pick_Dir (P, table, k, level);
      d_peer = peer_pick_dir (P, table, k, H);
      check_directions (P, table, k, H, d_mod, d_peer, name);
      if (! isequal (d_mod, brivel_pick_dir_host_sort (P, table, k, level)))
        error ("%s Pick_Dir: differs from the host-sort design", name);
      endif
      printf ("%-16s %-9s %9.1f %9.1f %9s %12.1f %12s   host-sort design %.1f ms (%.1f times)\n",
              name, "Pick_Dir", 1e3 * t_mod, 1e3 * t_peer, "", t_peer / t_mod, "",
              1e3 * t_design, t_design / t_mod);
    endif

    [t_mod, t_floor] = time_pair (@() Brivel_Forward_Complex (P, geometry, table, level),
                                  @() brivel_host_floor (P), repeats);
    t_peer = time_call (@() peer_forward (P, geometry, table, H), repeats);
    C = Brivel_Forward_Complex (P, geometry, table, level);
    check_close (C, peer_forward (P, geometry, table, H), name, "forward");
    printf ("%-16s %-9s %9.1f %9.1f %9.1f %12.1f %12.2f\n", name, "Forward", 1e3 * t_mod,
            1e3 * t_peer, 1e3 * t_floor, t_peer / t_mod, t_mod / t_floor);

    [t_mod, t_floor] = time_pair (@() Brivel_Backward_Complex (C, geometry, table, level),
                                  @() brivel_host_floor (C), repeats);
    t_peer = time_call (@() peer_backward (C, geometry, table, H), repeats);
    check_close (Brivel_Backward_Complex (C, geometry, table, level),
                 peer_backward (C, geometry, table, H), name, "backward");
    printf ("%-16s %-9s %9.1f %9.1f %9.1f %12.1f %12.2f\n", name, "Backward", 1e3 * t_mod,
            1e3 * t_peer, 1e3 * t_floor, t_peer / t_mod, t_mod / t_floor);
  endfor
endfunction

function table = bench_table (n, D)
  ## Identity, the transposed scan, the two diagonal scans, then seeded random permutations.
  scans = brivel_direction_table (n, 4);     # rows, diagonal, columns (identity), anti-diagonal
  table = [scans(:, 3), scans(:, 1), scans(:, 2), scans(:, 4)];
  for d = 5:D
    table(:, d) = randperm (n * n)';
  endfor
  table = table(:, 1:D);
endfunction

function H = haar_matrix (M, level)
  ## The transform as a matrix: column j holds the coefficients of the j-th unit vector.
  H = zeros (M);
  I = eye (M);
  for j = 1:M
    H(:, j) = Brivel_Forward_Complex (I(:, j), 0, (1:M)', level);
  endfor
endfunction

function d = peer_pick_dir (P, table, k, H)
  [M, N] = size (P);
  D = columns (table);
  scores = zeros (D, N);
  for c = 1:D
    E = (H * P(table(:, c), :)) .^ 2;
    S = sort (E, 1, "descend");
    scores(c, :) = sum (S(1:k, :), 1);
  endfor
  [~, d] = max (scores, [], 1);
endfunction

function C = peer_forward (P, geometry, table, H)
  [M, N] = size (P);
  idx = table(:, geometry + 1) + M * (0:N-1);
  C = H * P(idx);
endfunction

function P = peer_backward (C, geometry, table, H)
  [M, N] = size (C);
  idx = table(:, geometry + 1) + M * (0:N-1);
  P = zeros (M, N);
  P(idx) = H' * C;
endfunction

function t = time_call (f, repeats)
  x = f ();   # warm-up
  times = zeros (1, repeats);
  for r = 1:repeats
    start = tic;
    x = f ();
    times(r) = toc (start);
  endfor
  t = median (times);
endfunction

function [t_a, t_b] = time_pair (f_a, f_b, repeats)
  ## Alternates the two calls, so that both meet the same state of the host's memory.
  x = f_a ();
  x = f_b ();
  times = zeros (2, repeats);
  for r = 1:repeats
    clear x;
    start = tic;
    x = f_a ();
    times(1, r) = toc (start);
    clear x;
    start = tic;
    x = f_b ();
    times(2, r) = toc (start);
  endfor
  t_a = median (times(1, :));
  t_b = median (times(2, :));
endfunction

function check_close (a, b, name, what)
  err = max (abs (a(:) - b(:)));
  if (! (err <= 1e-12))
    error ("%s %s: differs from the vectorised formulation by %g", name, what, err);
  endif
endfunction

function check_directions (P, table, k, H, d_mod, d_peer, name)
  ## Choices may differ only where the two best scores are within rounding of each other.
  differ = find (d_mod != d_peer);
  for i = differ
    s = zeros (1, columns (table));
    for c = 1:columns (table)
      e = sort ((H * P(table(:, c), i)) .^ 2, "descend");
      s(c) = sum (e(1:k));
    endfor
    if (abs (s(d_mod(i)) - s(d_peer(i))) > 1e-12 * max (s))
      error ("%s Pick_Dir: patch %d chose %d, the vectorised formulation %d", name, i,
             d_mod(i), d_peer(i));
    endif
  endfor
  if (! isempty (differ))
    printf ("  (%d near-tie choices differ)\n", numel (differ));
  endif
endfunction
