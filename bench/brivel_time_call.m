% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## t = brivel_time_call (f, repeats)
## Median seconds of repeats calls of f after a warm-up call (for the benchmarks).
function t = brivel_time_call (f, repeats)
  x = f ();
  times = zeros (1, repeats);
  for r = 1:repeats
    start = tic;
    x = f ();
    times(r) = toc (start);
  endfor
  t = median (times);
endfunction
