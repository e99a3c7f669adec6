% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## brivel_bench ([repeats])
## Times the three modules on three workloads and three kinds of data (uniform, zero-mean
## Gaussian, patches of a natural-looking image): single thread against a straightforward
## vectorised Octave formulation of the same computation, against the host's own cost (a call
## that only creates an output of the same size and copies its input into it; timed
## alternately with each transform), and Pick_Dir against the estimator written patch by patch
## (a host "sort" call per patch, which must agree bit for bit) and against its division time
## (its Haar divisions at this CPU's measured vector division rate). Then a thread-scaling table and a
## size sweep of Pick_Dir. Prints medians over repeated calls after one warm-up call.
function brivel_bench (repeats = 11)
  workloads = {
    ## name, patch side, N, D, k, level, complex
    "(a) 8x8",          8,  65536,  8,  8, 3, false
    "(b) 4x4",          4, 262144,  4,  4, 2, false
    "(c) 16x16",       16,   8192, 16, 16, 4, false
    "(a) 8x8 complex",  8,  65536,  8,  8, 3, true
  };
  saved = getenv ("BRIVEL_NUM_THREADS");
  ns_per_division = brivel_division_rate ();
  natural = brivel_test_image (2048) + 2 * randn (2048);   # flat parts, edges, sensor noise

  setenv ("BRIVEL_NUM_THREADS", "1");
  printf ("single thread (BRIVEL_NUM_THREADS=1), median of %d calls after a warm-up; ms\n", repeats);
  printf ("division rate: %.3f ns a division\n\n", ns_per_division);
  ## vectorised: the same computation in vectorised Octave; host: the host's own cost of
  ## creating and filling an output of the same size (see docs/performance.md).
  printf ("%-16s %-9s %-8s %9s %10s %9s %13s %12s\n", "workload", "module", "data", "module",
          "vectorised", "host", "vectorised/mod", "module/host");
  for w = 1:rows (workloads)
    [name, n, N, D, k, level, is_complex] = workloads{w, :};
    M = n * n;
    rand ("state", w);
    randn ("state", w);
    table = bench_table (n, D);
    geometry = floor (rand (1, N) * D);
    H = haar_matrix (M, level);
    for kind = {"uniform", "gaussian", "natural"}
      P = bench_patches (kind{1}, M, N, natural, n);
      if (is_complex)
        P = complex (P, bench_patches (kind{1}, M, N, natural', n));
      endif
      with_peer = strcmp (kind{1}, "uniform");

      ## Pick_Dir (real patches only: it reads the real plane).
      if (! is_complex)
        t_mod = brivel_time_call (@() Pick_Dir (P, table, k, level), repeats);
        t_design = brivel_time_call (@() brivel_pick_dir_host_sort (P, table, k, level), 3);
        d_mod = Pick_Dir (P, table, k, level);
        if (! isequal (d_mod, brivel_pick_dir_host_sort (P, table, k, level)))
          error ("%s Pick_Dir: differs from the host-sort design", name);
        endif
        t_divisions = D * N * divisions_per_patch (M, level) * ns_per_division * 1e-9;
        if (with_peer)
          t_peer = brivel_time_call (@() peer_pick_dir (P, table, k, H), 3);
          check_directions (P, table, k, H, d_mod, peer_pick_dir (P, table, k, H), name);
          peer = sprintf ("%10.1f %9s %13.1f", 1e3 * t_peer, "", t_peer / t_mod);
        else
          peer = sprintf ("%10s %9s %13s", "", "", "");
        endif
        printf ("%-16s %-9s %-8s %9.1f %s %12s   per-patch estimator %.1f ms (%.1f times); division time %.1f ms (%.2f times)\n",
                name, "Pick_Dir", kind{1}, 1e3 * t_mod, peer, "", 1e3 * t_design,
                t_design / t_mod, 1e3 * t_divisions, t_mod / t_divisions);
      endif

      [t_mod, t_floor] = brivel_time_pair (@() Brivel_Forward_Complex (P, geometry, table, level),
                                    @() brivel_host_floor (P), repeats);
      C = Brivel_Forward_Complex (P, geometry, table, level);
      peer = sprintf ("%10s", "");
      ratio = "";
      if (with_peer)
        t_peer = brivel_time_call (@() peer_forward (P, geometry, table, H), 3);
        check_close (C, peer_forward (P, geometry, table, H), name, "forward");
        peer = sprintf ("%10.1f", 1e3 * t_peer);
        ratio = sprintf ("%.1f", t_peer / t_mod);
      endif
      printf ("%-16s %-9s %-8s %9.1f %s %9.1f %13s %12.2f\n", name, "Forward", kind{1},
              1e3 * t_mod, peer, 1e3 * t_floor, ratio, t_mod / t_floor);

      [t_mod, t_floor] = brivel_time_pair (@() Brivel_Backward_Complex (C, geometry, table, level),
                                    @() brivel_host_floor (C), repeats);
      peer = sprintf ("%10s", "");
      ratio = "";
      if (with_peer)
        t_peer = brivel_time_call (@() peer_backward (C, geometry, table, H), 3);
        check_close (Brivel_Backward_Complex (C, geometry, table, level),
                     peer_backward (C, geometry, table, H), name, "backward");
        peer = sprintf ("%10.1f", 1e3 * t_peer);
        ratio = sprintf ("%.1f", t_peer / t_mod);
      endif
      printf ("%-16s %-9s %-8s %9.1f %s %9.1f %13s %12.2f\n", name, "Backward", kind{1},
              1e3 * t_mod, peer, 1e3 * t_floor, ratio, t_mod / t_floor);
    endfor
  endfor

  ## Thread scaling on the large workloads (uniform data).
  cpus = nproc ("all");   # OMP_NUM_THREADS=1 (for the peer's BLAS) would make nproc () say 1
  printf ("\nthreads (BRIVEL_NUM_THREADS; %d CPUs here), uniform data, median of %d calls; ms (speed-up; module/host for transforms)\n", cpus, repeats);
  settings = unique ([1 2 4 8 cpus]);
  printf ("%-16s %-9s", "workload", "module");
  printf (" %16d", settings);
  printf ("\n");
  for w = 1:rows (workloads)
    [name, n, N, D, k, level, is_complex] = workloads{w, :};
    M = n * n;
    rand ("state", w);
    table = bench_table (n, D);
    geometry = floor (rand (1, N) * D);
    P = rand (M, N);
    if (is_complex)
      P = complex (P, rand (M, N));
    endif
    C = Brivel_Forward_Complex (P, geometry, table, level);
    calls = {"Pick_Dir", @() Pick_Dir (P, table, k, level), [];
             "Forward", @() Brivel_Forward_Complex (P, geometry, table, level), P;
             "Backward", @() Brivel_Backward_Complex (C, geometry, table, level), C};
    for c = 1:rows (calls)
      if (is_complex && c == 1)
        continue;
      endif
      printf ("%-16s %-9s", name, calls{c, 1});
      t_one = 0;
      for s = settings
        setenv ("BRIVEL_NUM_THREADS", sprintf ("%d", s));
        if (isempty (calls{c, 3}))
          t = brivel_time_call (calls{c, 2}, repeats);
          extra = "";
        else
          X = calls{c, 3};
          [t, t_floor] = brivel_time_pair (calls{c, 2}, @() brivel_host_floor (X), repeats);
          extra = sprintf (" %.2f", t / t_floor);
        endif
        if (s == 1)
          t_one = t;
        endif
        printf (" %6.1f (%4.1f)%s", 1e3 * t, t_one / t, extra);
      endfor
      printf ("\n");
    endfor
  endfor

  ## Time per patch against the number of patches (8x8, D = 8, k = 8, level 3, Gaussian).
  printf ("\nPick_Dir size sweep (8x8, D = 8, k = 8, level 3, Gaussian data): ns a patch\n");
  printf ("%10s %14s %14s\n", "N", "1 thread", sprintf ("%d threads", cpus));
  table = bench_table (8, 8);
  for e = 10:2:20
    N = 2 ^ e;
    P = randn (64, N);
    r = max (3, min (repeats, round (2 ^ 22 / N)));
    setenv ("BRIVEL_NUM_THREADS", "1");
    t1 = brivel_time_call (@() Pick_Dir (P, table, 8, 3), r);
    setenv ("BRIVEL_NUM_THREADS", "");
    tn = brivel_time_call (@() Pick_Dir (P, table, 8, 3), r);
    printf ("%10d %14.1f %14.1f\n", N, 1e9 * t1 / N, 1e9 * tn / N);
  endfor
  clear P
  setenv ("BRIVEL_NUM_THREADS", saved);
endfunction

function P = bench_patches (kind, M, N, natural, n)
  switch (kind)
    case "uniform"
      P = rand (M, N);
    case "gaussian"
      P = randn (M, N);
    case "natural"
      P = brivel_patches (natural, n)(:, 1:N);
  endswitch
endfunction

function count = divisions_per_patch (M, level)
  ## Two divisions a pair in every analysis pass of one direction.
  count = 0;
  len = M;
  stop = M / 2 ^ level;
  if (M > stop)
    do
      half = floor (len / 2);
      count += 2 * half;
      len = half;
    until (! (half > stop))
  endif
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
