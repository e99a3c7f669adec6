// SPDX-License-Identifier: BSD-3-Clause
// The whole denoising experiment in one pass over a picture: cut (overlapping) patches, pick
// every patch's direction on the noisy patch, transform along it, keep or threshold the
// coefficients, invert, and paste the patches back by averaging (cycle spinning).
//
// The picture is worked through in bands of columns of patch positions, so that memory stays
// within a few copies of the picture however many patches there are; every stage of a band
// is split over threads. Every patch is computed exactly as the separate calls compute it
// (Pick_Dir, Brivel_Forward_Complex, Brivel_Keep, Brivel_Backward_Complex), and the paste
// takes every pixel's patches in patch order whatever the bands and threads: the result is,
// bit for bit, what those calls and pasting (Brivel_Paste, brivel_unpatch) give.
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
  PatchGrid grid;
  const double* table = nullptr;  // M-by-D one-based pixel numbers, every column a permutation
  std::size_t D = 0;
  std::size_t k = 0;  // Pick_Dir's kept count, 0 .. M
  int level = 0;
  KeepCall rule;  // a per-patch rule: M, rule, count or threshold, exempt
};

// Scratch of one call, allocated before the output exists.
struct DenoiseWorkspace {
  ScratchArray<double> band;        // the patches of one band, processed in place
  ScratchArray<double> directions;  // their directions (one-based, as Pick_Dir gives them)
  ScratchArray<std::size_t> indices;
  ScratchArray<std::size_t> inverse;
  ScratchArray<double> work;         // per worker: four vectors of M
  ScratchArray<std::uint64_t> keys;  // per worker: M ranking keys
  ScratchArray<std::size_t> down;    // coverageDown of the grid
  PickDirWorkspace pick;
  std::size_t bandCols = 1;  // columns of patch positions in a band
  std::size_t workers = 1;

  bool allocate(const DenoiseCall& call, const Execution& execution);
};

// Writes the denoised picture (grid.height-by-grid.width) to `out`, which must not overlap
// the picture.
void denoisePicture(const DenoiseCall& call, double* out, DenoiseWorkspace& workspace,
                    const Execution& execution);

}  // namespace brivel
