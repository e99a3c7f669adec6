% Rate and distortion from real bytes.
picture = imread ('camera.png');               % scikit-image's sample photograph
picture = picture(129:384, 129:384);
steps = [4 6 8 11 16 22 32 45];
default = brivel_rd_curve (picture, steps);
energy = brivel_rd_curve (picture, steps, 'choice', 'energy');
fprintf ('default against the energy choice: %+.1f %%\n', ...
        brivel_bd_rate (energy.bpp, energy.psnr, default.bpp, default.psnr, [30 42]));
plot (default.bpp, default.psnr, 'o-', energy.bpp, energy.psnr, 's-');
xlabel ('bits a pixel (from the bytes)'); ylabel ('PSNR (dB)');
legend ('rate and distortion', 'energy choice');
