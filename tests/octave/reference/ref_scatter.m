% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## dst = ref_scatter (src, table, g, dst)
## Reference scatter: dst(fix(table(e+1))) = src(j+1) for j = 0 .. M-1 in increasing order.
function dst = ref_scatter (src, table, g, dst)
  M = numel (src);
  for j = 0:M-1
    e = fix (g * M + j);
    p = fix (table(e + 1));
    dst(p) = src(j + 1);
  endfor
endfunction
