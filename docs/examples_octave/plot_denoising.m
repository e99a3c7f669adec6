% Denoising: one stage and two.
clean = double (imread ('camera.png'));        % scikit-image's sample photograph
clean = clean(65:320, 129:384);
randn ('seed', 1);
noisy = clean + 20 * randn (size (clean));
one = brivel_denoise (noisy, 20, 'method', 'patches');
two = brivel_denoise (noisy, 20, 'method', 'patches', 'stages', 2);
hybrid = brivel_denoise (noisy, 20, 'method', 'patches', 'stages', 2, 'first_stage', 'dct', ...
                         'candidates', 'directions+dct', 'choice', 'least-error', 'weighted', true);
fprintf ('noisy %.2f, one stage %.2f, two stages %.2f, DCT + directions %.2f dB\n', ...
         brivel_psnr (clean, noisy, 255), brivel_psnr (clean, one, 255), ...
         brivel_psnr (clean, two, 255), brivel_psnr (clean, hybrid, 255));
down = 17:112; across = 121:216;
figure ('Position', [0 0 560 840]);             % two crops a row, large enough to compare
subplot (3, 2, 1); imshow (clean(down, across), [0 255]); title ('clean');
subplot (3, 2, 2); imshow (noisy(down, across), [0 255]); title ('noisy');
subplot (3, 2, 3); imshow (one(down, across), [0 255]); title ('one stage');
subplot (3, 2, 4); imshow (two(down, across), [0 255]); title ('two stages');
subplot (3, 2, 5); imshow (hybrid(down, across), [0 255]); title ('DCT + directions');
subplot (3, 2, 6); imshow (clean, [0 255]); title ('the crop in the picture');
rectangle ('Position', [across(1) - 0.5, down(1) - 0.5, numel(across), numel(down)], ...
           'EdgeColor', [1 0.27 0], 'LineWidth', 1.5);
