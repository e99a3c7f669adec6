% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## directions = ref_pick_dir (patches, table, k, level)
## Reference direction estimator on the host's own sort: every candidate's coefficients are
## squared into an M-by-D energy matrix, its columns sorted ascending (NaN last), and the k
## largest of each column summed from the top; the first strictly highest score wins.
function directions = ref_pick_dir (patches, table, k, level)
  [M, N] = size (patches);
  D = columns (table);
  k = min (max (ref_level (k), 0), M);
  L = ref_level (level);
  directions = zeros (1, N);
  for i = 1:N
    candidates = zeros (M, D);
    for d = 1:D
      candidates(:, d) = ref_haar_forward (ref_gather (real (patches(:, i)), table, d - 1), L);
    endfor
    sorted = sort (candidates .* candidates);
    directions(i) = 1;
    best = 0;
    for d = 1:D
      score = 0;
      for r = 1:k
        score = score + sorted(M - r + 1, d);
      endfor
      if (score > best)
        best = score;
        directions(i) = d;
      endif
    endfor
  endfor
endfunction
