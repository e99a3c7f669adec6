// SPDX-License-Identifier: BSD-3-Clause
// The whole denoising experiment in one pass over a picture: cut (overlapping) patches, pick
// every patch's direction (on the noisy patch, or on a guide's patch at the same place; by
// Pick_Dir's scores, or for Wiener shrinkage by the least expected error, with the block's
// 2-D DCT as one more candidate when asked), transform along it, keep or threshold the coefficients
// (or shrink them by the guide's Wiener gains), invert, and paste the patches back by averaging
// (cycle spinning), plainly or weighted a patch by what is left of it. Two stages run a first pass
// as that, then a second guided by the first's result with Wiener shrinkage.
//
// Threads take strips of columns of patch positions and carry each column, a few dozen
// patches at a time, through every step, from cutting to pasting into the pixels only that
// strip covers; the patches over pixels a strip shares with the one before are kept and
// pasted once both strips are done, so that every pixel still takes its patches in patch
// order. A thread left without a strip takes chunks of the others' ahead of their owners,
// who paste them in order.
// Memory stays within a few copies of the picture however many patches there are. Every patch is
// computed exactly as the separate calls compute it (Pick_Dir, Brivel_Forward_Complex, Brivel_Keep,
// Brivel_Backward_Complex), and the paste takes every pixel's patches in patch order whatever the
// strips and threads: the result is, bit for bit, what those calls and pasting (Brivel_Paste,
// brivel_unpatch) give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/blocks/block_transform.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

// Scratch of one call, allocated before the output exists.
struct DenoiseWorkspace {
  ScratchArray<double> chunks;       // per worker: one chunk of patches through every step
  ScratchArray<std::uint64_t> keys;  // per worker: M ranking keys
  ScratchArray<double> deferred;     // every strip's patch values over the strip before's pixels
  ScratchArray<double> deferredWeights;         // their patches' weights (weighted pasting)
  ScratchArray<std::size_t> deferredAt;         // where strip s's deferred values start
  ScratchArray<std::size_t> deferredPatchesAt;  // and its weights
  ScratchArray<double> totals;                  // every pixel's sum of weights (weighted pasting)
  ScratchArray<double> estimate;                // the first stage's picture (two stages)
  ScratchArray<std::size_t> indices;
  ScratchArray<std::size_t> inverse;
  ScratchArray<std::size_t> down;    // coverageDown of the grid
  ScratchArray<std::size_t> across;  // coverageAcross
  BlockTransform dct;                // the block's 2-D DCT, when a candidate
  std::size_t strips = 1;            // strips of columns of positions the threads take
  std::size_t workers = 1;
  std::size_t perWorker = 0;  // doubles of `chunks` a worker owns

  bool allocate(const DenoiseCall& call, const Execution& execution);
};

// Writes the denoised picture (grid.height-by-grid.width) to `out`, which must not overlap
// the picture.
void denoisePicture(const DenoiseCall& call, double* out, DenoiseWorkspace& workspace,
                    const Execution& execution);

}  // namespace brivel
