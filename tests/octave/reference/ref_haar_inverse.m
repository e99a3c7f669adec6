% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## x = ref_haar_inverse (x, level)
## Reference Haar synthesis: lists the run lengths the analysis loop works on for this n and
## level, then undoes those passes from the last to the first, each one interleaving
## (approximation + detail)/sqrt(2) and (approximation - detail)/sqrt(2).
function x = ref_haar_inverse (x, level)
  n = numel (x);
  stop = n / 2^level;
  runs = [];
  if (n > stop)
    len = n;
    do
      runs(end + 1) = len;
      len = floor (len / 2);
    until (! (len > stop))
  endif
  r = sqrt (2);
  for p = numel (runs):-1:1
    half = floor (runs(p) / 2);
    s = zeros (2 * half, 1);
    for i = 0:half-1
      s(2*i + 1) = (x(i + 1) + x(half + i + 1)) / r;
      s(2*i + 2) = (x(i + 1) - x(half + i + 1)) / r;
    endfor
    x(1:2*half) = s;
  endfor
endfunction
