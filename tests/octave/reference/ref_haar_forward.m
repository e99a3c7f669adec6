% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## x = ref_haar_forward (x, level)
## Reference multi-level Haar analysis, written as the pass loop: each pass turns the pairs
## of the current run into (first + second)/sqrt(2) and (first - second)/sqrt(2); passes go
## on while the new half-length is above n / 2^level; an odd run keeps its last value.
function x = ref_haar_forward (x, level)
  n = numel (x);
  stop = n / 2^level;
  if (! (n > stop))
    return;
  endif
  r = sqrt (2);
  len = n;
  do
    half = floor (len / 2);
    s = zeros (2 * half, 1);
    for i = 0:half-1
      s(i + 1) = (x(2*i + 1) + x(2*i + 2)) / r;
      s(half + i + 1) = (x(2*i + 1) - x(2*i + 2)) / r;
    endfor
    x(1:2*half) = s;
    len = half;
  until (! (half > stop))
endfunction
