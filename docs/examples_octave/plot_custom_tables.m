% Tables of your own and h-by-w patches.
picture = double (imread ('brick.png'));       % scikit-image's sample photograph
picture = picture(1:256, 1:256);
scans = [(1:64)', reshape(reshape(1:64, 8, 8)', [], 1)];   % down the columns, then across
built_in = brivel_approximate (picture, 8, 8);
own = brivel_approximate (picture, 8, 8, 'table', scans);
wide = brivel_approximate (picture, [4 16], 8);
fprintf ('8 directions %.2f, two scans %.2f, 4 by 16 %.2f dB\n', built_in.psnr, own.psnr, wide.psnr);
subplot (1, 3, 1); imshow (built_in.picture(1:128, 1:128), [0 255]); title ('8 directions');
subplot (1, 3, 2); imshow (own.picture(1:128, 1:128), [0 255]); title ('two scans');
subplot (1, 3, 3); imshow (wide.picture(1:128, 1:128), [0 255]); title ('4 by 16');
