% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function directions = brivel_pick_dir_blocks(patches, table, k, level, block_size)
%BRIVEL_PICK_DIR_BLOCKS Pick_Dir over blocks of patches, one block per parallel worker.
%   DIRECTIONS = BRIVEL_PICK_DIR_BLOCKS(PATCHES, TABLE, K, LEVEL, BLOCK_SIZE) gives the same
%   result as Pick_Dir(PATCHES, TABLE, K, LEVEL), computed on blocks of BLOCK_SIZE patches
%   (default 65536). The modules keep no state and every patch is independent, so blocks can
%   go to different workers: in MATLAB with the Parallel Computing Toolbox the PARFOR loop
%   below runs on the pool; in Octave PARFOR runs the blocks one after the other (see the
%   README for Octave's parallel package). The same pattern serves the two transforms.
%
%   Example:
%     d = brivel_pick_dir_blocks(P, brivel_direction_table(8, 8), 8, 6, 20000);
%
%   See also Pick_Dir.
if nargin < 4
  error('brivel_pick_dir_blocks: give PATCHES, TABLE, K and LEVEL');
end
if nargin < 5
  block_size = 65536;
end
block_size = brivel_check('brivel_pick_dir_blocks', 'BLOCK_SIZE', block_size, 'positive');
N = size(patches, 2);
starts = 1:block_size:max(N, 1);
parts = cell(1, numel(starts));
parfor b = 1:numel(starts)
  block = starts(b):min(starts(b) + block_size - 1, N);
  parts{b} = Pick_Dir(patches(:, block), table, k, level);
end
directions = [parts{:}];
if N == 0
  directions = zeros(1, 0);
end
end

%!test
%! P = brivel_patches (brivel_test_image (96), 8);
%! T = brivel_direction_table (8, 8);
%! assert (brivel_pick_dir_blocks (P, T, 8, 6, 25), Pick_Dir (P, T, 8, 6));
%! assert (size (brivel_pick_dir_blocks (zeros (64, 0), T, 8, 6)), [1 0]);
%!error <BLOCK_SIZE must be a whole number .= 1; got 0> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, 0)
%!error <BLOCK_SIZE must be a whole number .= 1; got -5> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, -5)
%!error <BLOCK_SIZE must be a whole number .= 1; got 2.5> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, 2.5)
%!error <BLOCK_SIZE must be a real number> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, [])
%!error <BLOCK_SIZE must be a real number> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, NaN)
%!error <BLOCK_SIZE must be a real number> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, [10 20])
%!error <BLOCK_SIZE must be a real number> brivel_pick_dir_blocks (ones (4, 2), [1; 2; 3; 4], 2, 2, 'a')
