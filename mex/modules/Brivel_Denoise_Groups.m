% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

%BRIVEL_DENOISE_GROUPS Denoise a picture by groups of similar patches, in one stage or two.
%   OUT = Brivel_Denoise_Groups(PICTURE, SIGMA)
%   OUT = Brivel_Denoise_Groups(PICTURE, SIGMA, STAGES, HARD, WIENER, SHARED)
%
%   PICTURE  H-by-W or H-by-W-by-3 real double array without NaN or Inf, at least a patch
%            of every stage in size, no value beyond sqrt(realmax) / (64 n) in size (n the
%            largest patch's side: 2.6e151 for 8-by-8 patches), beyond which the sums of
%            squares that match the patches would overflow.
%   SIGMA    the noise's standard deviation, finite and >= 0, one for every channel.
%   STAGES   1: the hard-thresholding stage alone; 2 (default): it, then the Wiener stage
%            guided by its estimate.
%   HARD, WIENER  each stage as 11 real values, in this order: patch (the side of its
%            square patches, 1 to 32, a power of two for Bior1.5), step
%            (between reference patches, down and across, 1 to the patch), search (the half
%            width of the window a reference's group is matched in, 0 to 64), group max (the
%            most patches a group, a power of two up to 256), match (the largest mean squared
%            difference of a patch to its reference), kinds (the whole-block transforms
%            tried, the sum of 2^(place in the table of kinds): 2 the 2-D DCT, 4 the 2-D
%            Haar, 8 Bior1.5), directions (0: none; else as many of the built-in scans'
%            directions tried beside the kinds, the Haar transform along each), across (0
%            the Haar transform across the group, 1 Walsh-Hadamard's), threshold (the hard
%            stage's, in units of SIGMA), kaiser (the Kaiser window's beta) and combine (1:
%            every candidate's estimate pasted with its weight; 0: the least expected
%            error's). Empty or absent: the toolkit's own stages at SIGMA (the settings
%            brivel_denoise's 'method', 'groups' takes).
%   SHARED   0 (default): every channel grouped on its own; 1: the three channels grouped
%            on the first (the luma of opponent colours: brivel_opponent), as CBM3D does.
%            STAGES to SHARED may be [].
%   OUT      PICTURE's size: every pixel the weighted mean of the estimates of the patches
%            over it.
%
%   Every step-th patch (the last row and column of patches among them) is a reference; the
%   patches of the window around it nearest to it make its group, as many as the largest
%   power of two they allow, ties to the earlier offset. The group goes through a 2-D
%   transform of every patch (chosen for the whole group by the least expected error when
%   there are several candidates) and the transform across it; the hard stage keeps the
%   coefficients above threshold times SIGMA, the Wiener stage shrinks them by the gains of
%   the first stage's group. Each patch comes back pasted with the Kaiser window, weighted by
%   its group's confidence. The picture is padded symmetrically by the search window. The
%   work runs on the module's threads, the same bits on any number of them and in Python's
%   brivel._core.denoise_groups; Ctrl-C stops the call where it is, without an output.
%
%   Without an output variable OUT goes to ans. Errors: 2 to 6 inputs, 0 or 1 output, full
%   double arrays, each stage 11 real values without NaN and within the bounds above.
%
%   Example:
%     clean = brivel_test_image(128);
%     noisy = clean + 20 * randn(128);
%     out = Brivel_Denoise_Groups(noisy, 20);
%     [brivel_psnr(clean, noisy), brivel_psnr(clean, out)]
%
%   Every module's conventions and errors in full: docs/octave.md in the toolkit's folder
%   (doc/octave.md in an installed package's).
%
%   See also brivel_denoise, brivel_opponent, Brivel_Denoise_Picture.
function out = Brivel_Denoise_Groups(picture, sigma, stages, hard, wiener, shared) %#ok<INUSD,STOUT>
error('Brivel_Denoise_Groups: the module is not built (see build_mex) or not on the path.');
end

%!test
%! ## It denoises; three channels on their own are three grey calls, bit for bit; no noise
%! ## gives the picture back.
%! randn ("state", 3);
%! clean = brivel_test_image (64);
%! noisy = clean + 20 * randn (64);
%! out = Brivel_Denoise_Groups (noisy, 20);
%! assert (brivel_psnr (clean, out) > brivel_psnr (clean, noisy) + 5);
%! rgb = cat (3, noisy, noisy', fliplr (noisy));
%! each = Brivel_Denoise_Groups (rgb, 20, [], [], [], 0);
%! assert (isequal (each(:, :, 2), Brivel_Denoise_Groups (noisy', 20)));
%! assert (size (Brivel_Denoise_Groups (rgb, 20, [], [], [], 1)), [64 64 3]);
%! assert (Brivel_Denoise_Groups (noisy, 0), noisy, 1e-9);
%!error <The hard stage \(fourth input\) must be 11 real values> Brivel_Denoise_Groups (ones (16), 1, 2, [8 3])
%!error <The Wiener stage \(fifth input\)'s search \(value 3\) must be a whole number from 0 to 64> Brivel_Denoise_Groups (ones (16), 1, 2, [], [8 3 65 32 400 2 0 0 0 2 0])
%!error <The shared \(sixth input\) takes an H-by-W-by-3 picture> Brivel_Denoise_Groups (ones (16), 1, [], [], [], 1)
%!error <The picture \(first input\) must be at least a patch of the hard stage \(fourth input\) in size> Brivel_Denoise_Groups (ones (7), 1)
