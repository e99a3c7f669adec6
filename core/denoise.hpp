// SPDX-License-Identifier: BSD-3-Clause
// The whole denoising experiment in one pass over a picture: cut (overlapping) patches, pick
// every patch's direction (on the noisy patch, or on a guide's patch at the same place),
// transform along it, keep or threshold the coefficients (or shrink them by the guide's
// Wiener gains), invert, and paste the patches back by averaging (cycle spinning), plainly
// or weighted a patch by what is left of it. Two stages run a first pass as that, then a
// second guided by the first's result with Wiener shrinkage.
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

#include "core/estimate.hpp"
#include "core/grid.hpp"
#include "core/keep.hpp"
#include "core/parallel.hpp"
#include "core/scratch.hpp"

namespace brivel {

struct DenoiseCall {
  const double* picture = nullptr;  // column-major grid.height-by-grid.width, real
  // The picture the directions are picked on, and for Wiener shrinkage (rule kWiener, its
  // sigma in rule.threshold) the gains' coefficients; null: the picture itself.
  const double* guide = nullptr;
  PatchGrid grid;
  const double* table = nullptr;  // M-by-D one-based pixel numbers, every column a permutation
  std::size_t D = 0;
  std::size_t k = 0;  // Pick_Dir's kept count, 0 .. M
  int level = 0;
  KeepCall rule;          // a per-patch rule: M, rule, count, threshold or sigma, exempt
  bool weighted = false;  // paste every patch with its weight (keptWeight, wienerPatch)
  // Two stages: `rule` without a guide, then Wiener shrinkage with noise `sigma` guided by
  // the first stage's picture, every other setting the same.
  bool twoStages = false;
  double sigma = 0.0;
  // Told on the calling thread, at most once a hundredth of the work, while the other threads
  // go on: the columns of patch positions done and in all (every stage's). It changes
  // nothing of the result.
  void (*progress)(void* context, std::size_t done, std::size_t total) = nullptr;
  void* progressContext = nullptr;
  bool progressAsked = false;  // the call asked for its progress (its host reports it)
  // The picture, the guide and the output stored row by row (pixel (y, x) at y * width + x,
  // NumPy's layout) rather than column by column; the result is the same bits.
  bool rowMajor = false;
};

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
