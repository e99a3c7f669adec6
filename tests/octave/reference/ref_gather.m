% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## dst = ref_gather (src, table, g)
## Reference gather, one value at a time: dst(j+1) = src(fix(table(e+1))) with the entry
## offset e = fix(g*M + j), g*M first, then + j.
function dst = ref_gather (src, table, g)
  M = numel (src);
  dst = zeros (M, 1);
  for j = 0:M-1
    e = fix (g * M + j);
    p = fix (table(e + 1));
    dst(j + 1) = src(p);
  endfor
endfunction
