% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## [t_a, t_b] = brivel_time_pair (f_a, f_b, repeats)
## Median seconds of f_a and of f_b, called in turn, so that both meet the same state of the
## host's memory (for the benchmarks).
function [t_a, t_b] = brivel_time_pair (f_a, f_b, repeats)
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
