// The per-patch work of the two transforms, over checked calls (see transform_contract.hpp).
#pragma once

#include <cstddef>

#include "core/transform_contract.hpp"

namespace brivel {

// Doubles of zero-filled scratch each transform needs; allocate before creating the output.
std::size_t forwardScratchSize(const TransformCall& call);
std::size_t backwardScratchSize(const TransformCall& call);

// Gathers every patch along its direction straight into the output column and transforms it
// in place there; the imaginary plane (when complex) with the same offsets and level.
void forwardTransform(const TransformCall& call, double* outReal, double* outImag, double* scratch);

// Synthesises every coefficient column, scatters it to pixel positions through a placement
// vector and copies that into the output column. Placement vectors start zeroed and carry
// over from patch to patch: a position a non-permutation column does not name keeps the
// value an earlier patch put there.
void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       double* scratch);

}  // namespace brivel
