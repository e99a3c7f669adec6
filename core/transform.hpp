// The per-patch work of the two transforms, over checked calls (see transform_contract.hpp).
#pragma once

#include <cstddef>

#include "core/scratch.hpp"
#include "core/transform_contract.hpp"

namespace brivel {

// Scratch of one transform call, O(M*D + M), allocated before the output is created.
struct TransformWorkspace {
  ScratchArray<double> values;        // work vector, kernel scratch, two placement vectors
  ScratchArray<std::size_t> indices;  // the table as zero-based pixel indices
  ScratchArray<unsigned char> seen;   // for the permutation check

  bool allocate(const TransformCall& call);
};

// Gathers every patch along its direction and writes its Haar coefficients to the output
// column; the imaginary plane (when complex) with the same offsets and level.
void forwardTransform(const TransformCall& call, double* outReal, double* outImag,
                      TransformWorkspace& workspace);

// Synthesises every coefficient column and puts the values back at their pixel positions.
// Positions go through placement vectors that start zeroed and carry over from patch to
// patch, so a position a non-permutation column does not name keeps the value an earlier
// patch put there; when every column is a permutation and every direction value whole, each
// patch writes all of its positions and the values go straight to the output.
void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       TransformWorkspace& workspace);

}  // namespace brivel
