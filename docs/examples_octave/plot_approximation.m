% Approximation: directions against plain Haar and the DCT.
picture = double (imread ('camera.png'));      % scikit-image's sample photograph
picture = picture(97:352, 161:416);
ks = [2 4 6 8 12 16];
directions = zeros (size (ks));
plain = zeros (size (ks));
dct = zeros (size (ks));
P = brivel_patches (picture, 8);
C = Brivel_Block_Transform (P, 2);                 % the 2-D DCT of every block
for i = 1:numel (ks)
  r = brivel_approximate (picture, 8, ks(i));
  directions(i) = r.psnr;
  plain(i) = r.plain_psnr;
  kept = Brivel_Block_Transform (Brivel_Keep (C, 1, ks(i)), 2, 8, [], 1);
  dct(i) = brivel_psnr (picture, brivel_unpatch (kept, 8, 256, 256), 255);
end
fprintf ('%2d  %10.2f  %10.2f  %7.2f\n', [ks; directions; plain; dct]);
plot (ks, directions, 'o-', ks, plain, 's-', ks, dct, '^-');
xlabel ('K of 64 kept a block'); ylabel ('PSNR (dB)');
legend ('directions', 'plain Haar', '2-D DCT');
