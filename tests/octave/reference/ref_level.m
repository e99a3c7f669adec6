% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## L = ref_level (value)
## A host value as a count or level: truncated toward zero, saturated at the int range.
function L = ref_level (value)
  L = double (int32 (fix (value)));
endfunction
