% Colour: denoising in opponent colours.
clean = double (imread ('astronaut.png'));     % scikit-image's sample photograph
clean = clean(33:288, 129:384, :);
randn ('seed', 2);
noisy = clean + 25 * randn (size (clean));
rgb = brivel_denoise (noisy, 25, 'method', 'patches', 'clip', [0 255]);
opponent = brivel_denoise (noisy, 25, 'method', 'patches', 'colour', 'opponent', ...
                           'clip', [0 255]);
fprintf ('RGB channels %.2f dB, opponent colours %.2f dB\n', ...
        brivel_psnr (clean, rgb, 255), brivel_psnr (clean, opponent, 255));
subplot (1, 2, 1); imshow (uint8 (rgb)); title ('RGB channels');
subplot (1, 2, 2); imshow (uint8 (opponent)); title ('opponent colours');
