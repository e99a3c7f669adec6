% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## brivel_demo ([image_path, [output_dir]])
## Direction-adaptive Haar against plain Haar on the 8-by-8 patches of a grayscale image.
##
## Picks a direction for every patch (Pick_Dir), transforms every patch along it
## (Brivel_Forward_Complex), keeps the K largest coefficients of each patch, transforms back
## (Brivel_Backward_Complex) and reassembles the image; does the same with plain Haar (the
## identity ordering); prints the PSNR of both for a range of K, and writes two pictures to
## output_dir: brivel_demo.png (original, both reconstructions at one K, the map of chosen
## directions) and brivel_demo_psnr.png (PSNR against K).
function brivel_demo (image_path = "", output_dir = ".")
  n = 8;                 # patch side: 64 pixels a patch
  level = 6;             # the full Haar decomposition of 64 values
  orientations = 8;      # directions in the table: 0, 22.5, ..., 157.5 degrees
  keep = [2 3 4 6 8 12 16 24 32];
  shown_K = 8;           # the K of the pictures

  if (isempty (image_path))
    image = brivel_test_image (256);
    source = "built-in test image";
  else
    image = double (imread (image_path));
    if (ndims (image) == 3)
      image = mean (image(:, :, 1:min (3, end)), 3);
    endif
    if (max (image(:)) > 255)
      image = image * 255 / max (image(:));   # 16-bit pictures
    endif
    source = image_path;
  endif
  H = floor (rows (image) / n) * n;
  W = floor (columns (image) / n) * n;
  original = image(1:H, 1:W);
  patches = brivel_patches (original, n);
  N = columns (patches);
  table = brivel_direction_table (n, orientations);
  identity = (1:n*n)';
  printf ("%s: %d-by-%d pixels, %d patches of %d-by-%d, %d directions\n", source, H, W, N,
          n, n, orientations);

  plain_psnr = zeros (size (keep));
  directional_psnr = zeros (size (keep));
  times = zeros (1, 3);
  printf ("\n   K   plain Haar   directional    gain\n");
  for i = 1:numel (keep)
    K = keep(i);
    t = tic;
    chosen = Pick_Dir (patches, table, K, level);
    times(1) += toc (t);
    [plain, ~] = keep_largest (patches, zeros (1, N), identity, K, level);
    [directional, t2] = keep_largest (patches, chosen - 1, table, K, level);
    times(2:3) += t2;
    plain_psnr(i) = psnr_of (original, brivel_unpatch (plain, n, H, W));
    directional_psnr(i) = psnr_of (original, brivel_unpatch (directional, n, H, W));
    printf ("%4d   %7.2f dB    %7.2f dB   %+6.2f dB\n", K, plain_psnr(i), directional_psnr(i),
            directional_psnr(i) - plain_psnr(i));
    fflush (stdout);
    if (K == shown_K)
      shown = {brivel_unpatch(plain, n, H, W), brivel_unpatch(directional, n, H, W), chosen};
    endif
  endfor
  calls = numel (keep);
  printf ("\nper call on %d patches: Pick_Dir %.1f ms, Brivel_Forward_Complex %.1f ms, ", N,
          1e3 * times(1) / calls, 1e3 * times(2) / calls);
  printf ("Brivel_Backward_Complex %.1f ms\n", 1e3 * times(3) / calls);

  if (! exist (output_dir, "dir"))
    mkdir (output_dir);
  endif
  pictures = fullfile (output_dir, "brivel_demo.png");
  plot_file = fullfile (output_dir, "brivel_demo_psnr.png");
  write_pictures (original, shown, shown_K, plain_psnr(keep == shown_K),
                  directional_psnr(keep == shown_K), H / n, W / n, orientations, pictures);
  write_psnr_plot (keep, plain_psnr, directional_psnr, plot_file);
  printf ("wrote %s and %s\n", pictures, plot_file);
endfunction

function [patches, times] = keep_largest (patches, geometry, table, K, level)
  ## Forward, keep the K largest coefficients (by magnitude) of every patch, backward.
  t = tic;
  coefficients = Brivel_Forward_Complex (patches, geometry, table, level);
  times(1) = toc (t);
  [~, order] = sort (abs (coefficients), "descend");
  kept = zeros (size (coefficients));
  idx = order(1:K, :) + rows (coefficients) * (0:columns (coefficients) - 1);
  kept(idx) = coefficients(idx);
  t = tic;
  patches = Brivel_Backward_Complex (kept, geometry, table, level);
  times(2) = toc (t);
endfunction

function p = psnr_of (reference, estimate)
  p = 10 * log10 (255^2 / mean ((reference(:) - estimate(:)).^2));
endfunction

function use_offscreen_plots ()
  ## octave-cli has no windows: draw through gnuplot into files.
  if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
    warning ("off", "Octave:gnuplot-graphics");
    graphics_toolkit ("gnuplot");
  endif
endfunction

function write_pictures (original, shown, K, plain_db, directional_db, rows_p, cols_p,
                         orientations, file)
  use_offscreen_plots ();
  ## Panels of the picture's own shape in a 2-by-2 grid, the figure cut to fit them, so that
  ## wide and tall pictures fill it alike; room on the right for the angle legend.
  aspect = columns (original) / rows (original);
  panel_w = 500;
  panel_h = panel_w / aspect;
  if (panel_h > 460)
    panel_h = 460;
    panel_w = panel_h * aspect;
  endif
  margin = 16;
  title_h = 34;
  legend_w = 110;
  fig_w = round (2 * panel_w + 3 * margin + legend_w);
  fig_h = round (2 * (panel_h + title_h) + margin);
  f = figure ("visible", "off", "position", [0 0 fig_w fig_h]);
  panels = {original, "original";
            shown{1}, sprintf("plain Haar, K = %d: %.2f dB", K, plain_db);
            shown{2}, sprintf("directional Haar, K = %d: %.2f dB", K, directional_db);
            (reshape (shown{3}, rows_p, cols_p) - 1) * 180 / orientations, "chosen directions"};
  for p = 1:4
    r = floor ((p - 1) / 2);
    c = mod (p - 1, 2);
    x = margin + c * (panel_w + margin);
    y = margin + (1 - r) * (panel_h + title_h);
    axes ("units", "pixels", "position", [x y panel_w panel_h]);
    if (p < 4)
      imagesc (max (0, min (255, panels{p, 1})), [0 255]);
      colormap (gca, gray (256));
    else
      imagesc (panels{p, 1}, [0 180]);
      colormap (gca, hsv (orientations));
      bar = colorbar ("eastoutside");
      ylabel (bar, "scan angle (degrees)");
    endif
    axis image off;
    title (panels{p, 2});
  endfor
  print (f, file, "-dpng", "-r80");
  close (f);
endfunction

function write_psnr_plot (keep, plain_psnr, directional_psnr, file)
  use_offscreen_plots ();
  f = figure ("visible", "off", "position", [0 0 800 560]);
  plot (keep, plain_psnr, "-o", "linewidth", 2, keep, directional_psnr, "-s", "linewidth", 2);
  grid on;
  xlabel ("coefficients kept per 8-by-8 patch (K)");
  ylabel ("PSNR (dB)");
  legend ("plain Haar", "direction-adaptive Haar", "location", "northwest");
  title ("Reconstruction quality against kept coefficients");
  print (f, file, "-dpng", "-r80");
  close (f);
endfunction
