% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## coefficients = ref_forward (patches, geometry, table, level)
## Reference forward transform: gather each patch along its direction value, then analyse;
## the imaginary part the same way on its own.
function coefficients = ref_forward (patches, geometry, table, level)
  L = ref_level (level);
  coefficients = zeros (size (patches));
  for i = 1:columns (patches)
    g = geometry(i);
    coefficients(:, i) = ref_haar_forward (ref_gather (real (patches(:, i)), table, g), L);
    if (iscomplex (patches))
      im = ref_haar_forward (ref_gather (imag (patches(:, i)), table, g), L);
      coefficients(:, i) = complex (coefficients(:, i), im);
    endif
  endfor
endfunction
