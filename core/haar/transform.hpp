// SPDX-License-Identifier: BSD-3-Clause
// The per-patch work of the two transforms, over checked calls (see transform_contract.hpp).
// Patches are split over threads in contiguous ranges; every patch is computed the same way
// whichever thread takes it, so the results do not depend on the thread count.
#pragma once

#include <cstddef>

#include "core/haar/transform_contract.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

// Scratch of one transform call, allocated before the output is created: the table as
// indices, and work vectors for each worker.
struct TransformWorkspace {
  ScratchArray<double> values;        // per worker: work vector, kernel scratch, placements
  ScratchArray<std::size_t> indices;  // the table as zero-based pixel indices
  ScratchArray<std::size_t> inverse;  // backward: the inverse of every (permutation) column
  ScratchArray<unsigned char> seen;   // for the permutation check
  std::size_t workers = 1;

  bool allocate(const TransformCall& call, const Execution& execution);
};

// Gathers every patch along its direction and writes its Haar coefficients to the output
// column; the imaginary plane (when complex) with the same offsets and level.
void forwardTransform(const TransformCall& call, double* outReal, double* outImag,
                      TransformWorkspace& workspace, const Execution& execution);

// Synthesises every coefficient column and puts the values back at their pixel positions.
// Positions go through placement vectors that start zeroed and carry over from patch to
// patch, so a position a non-permutation column does not name keeps the value an earlier
// patch put there; such calls run on the calling thread, patch after patch. When every
// column is a permutation and every direction value whole, each patch writes all of its
// positions, the values go straight to the output and the patches are split over threads.
void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       TransformWorkspace& workspace, const Execution& execution);

}  // namespace brivel
