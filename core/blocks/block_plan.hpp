// SPDX-License-Identifier: BSD-3-Clause
// What a whole-block transform of an h-by-w block works from: its sizes, its passes, its
// bases and the order its coefficients come in, set once by its kind's prepare kernel
// (core/blocks/block_kinds.hpp) and read by its forward and inverse kernels.
#pragma once

#include <cstddef>

#include "core/memory/scratch.hpp"

namespace brivel {

struct BlockPlan {
  std::size_t h = 0;
  std::size_t w = 0;
  std::size_t passesDown = 0;       // 2-D Haar: passes over columns (along the height)
  std::size_t passesAcross = 0;     // and over rows
  std::size_t scanPasses = 0;       // the row scan's 1-D Haar passes
  ScratchArray<double> basisH;      // DCT: h-by-h, basisH[u * h + r]
  ScratchArray<double> basisHT;     // and transposed, basisHT[r * h + u]
  ScratchArray<double> basisW;      // w-by-w
  ScratchArray<std::size_t> order;  // coefficient k's natural place (column-major)
  ScratchArray<std::size_t> scan;   // scan: the place read at position j

  std::size_t size() const { return h * w; }
};

}  // namespace brivel
