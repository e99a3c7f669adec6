% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

% brivel: direction-adaptive Haar transforms of image patches.
%
%   Modules (MEX files; help in the same-named .m files)
%     Pick_Dir                - Pick, for every patch, the direction that packs the most energy.
%     Brivel_Forward_Complex  - Haar coefficients of every patch read along its direction.
%     Brivel_Backward_Complex - Patches back from their direction-ordered Haar coefficients.
%     Brivel_Keep             - Keep the largest coefficients, or threshold them.
%     Brivel_Paste            - Paste patches back into a picture, averaging overlaps.
%     Brivel_Denoise_Picture  - Threshold overlapping patches along their directions.
%     Brivel_Pick_Dir_Rated   - Pick_Dir's scores, and a choice that weighs each direction's bits.
%     Brivel_Coded_Rate       - Bits of quantised coefficients and directions, coded.
%     Brivel_Quantise         - Uniform quantisation with a rounding offset (a dead zone).
%     Brivel_Dequantise       - The values back from Brivel_Quantise, with an offset.
%     Brivel_Block_Transform  - Whole-block transforms: the scan, the 2-D DCT, the 2-D Haar.
%     Brivel_Encode_Picture   - Code a picture into bytes: direction-adaptive blocks.
%     Brivel_Decode_Stream    - The picture of a stream that Brivel_Encode_Picture wrote.
%     Brivel_Denoise_Groups   - Denoise a picture by groups of similar patches (BM3D-like).
%
%   Helpers
%     brivel_direction_table  - Direction table of scans of an n-by-n patch.
%     brivel_patches          - Cut a picture into n-by-n or h-by-w patches, overlapping or not.
%     brivel_unpatch          - Paste patches back into a picture, averaging overlaps.
%     brivel_approximate      - Rebuild a picture from few coefficients, beside plain Haar.
%     brivel_denoise          - Denoise a picture: grouped patches, BM3D, or cycle spinning.
%     brivel_encode           - Compress a picture into bytes with direction-adaptive blocks.
%     brivel_decode           - The picture of a stream brivel_encode wrote.
%     brivel_rd_curve         - Code a picture at a list of steps and measure every result.
%     brivel_bd_rate          - Bjontegaard's delta rate of one curve against another.
%     brivel_bd_psnr          - Bjontegaard's delta PSNR of one curve against another.
%     brivel_forward          - Brivel_Forward_Complex with Pick_Dir's directions as they come.
%     brivel_backward         - Brivel_Backward_Complex with Pick_Dir's directions as they come.
%     brivel_direction_angles - The angle of every column of a direction table.
%     brivel_direction_map    - Every patch's direction at its place on the picture.
%     brivel_haar_levels      - The Haar pass every coefficient position belongs to.
%     brivel_estimate_sigma   - The standard deviation of white noise in a picture.
%     brivel_opponent         - Orthonormal opponent colours of an RGB picture, and back.
%     brivel_psnr             - Peak signal-to-noise ratio in dB.
%     brivel_ssim             - Structural similarity (SSIM).
%     brivel_version          - The toolkit's version.
%     brivel_test_image       - A grayscale test image with edges of many orientations.
%     brivel_pick_dir_blocks  - Pick_Dir over blocks of patches, one block per worker.
%     brivel_table_digest     - A short digest of a direction table, the same in every host.
%     build_mex               - Build the modules with the host's own mex command.
%
%   Directions: Pick_Dir returns ONE-based table column numbers; the transforms take
%   ZERO-based direction values (pass Pick_Dir's result minus 1, or use brivel_forward and
%   brivel_backward, which take it as it is).
%
%   brivel (with no argument) shows this list. The calls, their conventions and errors in
%   full: docs/octave.md in the toolkit's folder (doc/octave.md in an installed package's).
