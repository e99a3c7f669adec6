% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## patches = ref_backward (coefficients, geometry, table, level)
## Reference backward transform: synthesise each column, scatter it through a placement
## vector (zero at the start, carried over from patch to patch) and copy that out.
function patches = ref_backward (coefficients, geometry, table, level)
  L = ref_level (level);
  M = rows (coefficients);
  patches = zeros (size (coefficients));
  placeRe = zeros (M, 1);
  placeIm = zeros (M, 1);
  for i = 1:columns (coefficients)
    g = geometry(i);
    placeRe = ref_scatter (ref_haar_inverse (real (coefficients(:, i)), L), table, g, placeRe);
    if (iscomplex (coefficients))
      placeIm = ref_scatter (ref_haar_inverse (imag (coefficients(:, i)), L), table, g, placeIm);
      patches(:, i) = complex (placeRe, placeIm);
    else
      patches(:, i) = placeRe;
    endif
  endfor
endfunction
