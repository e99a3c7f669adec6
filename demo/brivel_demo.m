## brivel_demo ([image_path])
## Direction-adaptive Haar against plain Haar on 8-by-8 patches of a grayscale image: picks a
## direction per patch, keeps the K largest coefficients of every patch, transforms back and
## reports the PSNR of both reconstructions.
function brivel_demo (image_path = "")
  n = 8;            # patch size
  level = 6;        # the full Haar decomposition of 64 values
  directions = 8;   # orientations in the direction table
  keep = [2 4 8 16];

  if (isempty (image_path))
    image = brivel_test_image (256);
    source = "built-in test image";
  else
    image = double (imread (image_path));
    if (ndims (image) == 3)
      image = mean (image(:, :, 1:3), 3);
    endif
    source = image_path;
  endif
  patches = brivel_patches (image, n);
  [H, W] = deal (floor (rows (image) / n) * n, floor (columns (image) / n) * n);
  original = image(1:H, 1:W);
  table = brivel_direction_table (n, directions);
  identity = (1:n*n)';
  printf ("%s: %d-by-%d, %d patches of %d-by-%d, %d directions\n", source, H, W,
          columns (patches), n, n, directions);

  printf ("\n   K   plain Haar PSNR   directional PSNR   gain\n");
  for K = keep
    plain = reconstruct (patches, zeros (1, columns (patches)), identity, K, level);
    tic;
    chosen = Pick_Dir (patches, table, K, level);
    picked = toc;
    directional = reconstruct (patches, chosen - 1, table, K, level);
    p0 = psnr_of (original, brivel_unpatch (plain, n, H, W));
    p1 = psnr_of (original, brivel_unpatch (directional, n, H, W));
    printf ("%4d   %12.2f dB   %13.2f dB   %+5.2f dB   (Pick_Dir %.3f s)\n", K, p0, p1,
            p1 - p0, picked);
  endfor
endfunction

function patches = reconstruct (patches, geometry, table, K, level)
  ## Forward, keep the K largest coefficients of every patch, backward.
  coefficients = Brivel_Forward_Complex (patches, geometry, table, level);
  [~, order] = sort (abs (coefficients), "descend");
  kept = zeros (size (coefficients));
  idx = order(1:K, :) + rows (coefficients) * (0:columns (coefficients) - 1);
  kept(idx) = coefficients(idx);
  patches = Brivel_Backward_Complex (kept, geometry, table, level);
endfunction

function p = psnr_of (reference, estimate)
  p = 10 * log10 (255^2 / mean ((reference(:) - estimate(:)).^2));
endfunction
