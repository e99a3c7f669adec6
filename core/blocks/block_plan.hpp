// SPDX-License-Identifier: BSD-3-Clause
// What a whole-block transform of an h-by-w block works from: its sizes, its passes, its
// bases and the order its coefficients come in, set once by its kind's prepare kernel
// (core/blocks/block_kinds.hpp) and read by its forward and inverse kernels.
#pragma once

#include <cstddef>

#include "core/blocks/dct_kernels.hpp"
#include "core/memory/scratch.hpp"

namespace brivel {

struct BlockPlan {
  std::size_t h = 0;
  std::size_t w = 0;
  std::size_t passesDown = 0;    // 2-D Haar: passes over columns (along the height)
  std::size_t passesAcross = 0;  // and over rows
  std::size_t scanPasses = 0;    // the row scan's 1-D Haar passes
  // A separable kind's (DctBases): basisH[u * h + r] coefficient u's weight in pixel r (the
  // inverse's), basisHT[r * h + u] pixel r's in coefficient u (the forward's), basisW[v * w + c]
  // column c's in coefficient column v, basisWBack[c + v * w] coefficient column v's in column
  // c; an orthonormal kind's inverse is its forward transposed (basisWBack empty: basisW).
  ScratchArray<double> basisH;
  ScratchArray<double> basisHT;
  ScratchArray<double> basisW;
  ScratchArray<double> basisWBack;
  ScratchArray<std::size_t> order;  // coefficient k's natural place (column-major)
  ScratchArray<std::size_t> scan;   // scan: the place read at position j

  std::size_t size() const { return h * w; }
};

// A separable kind's bases as its kernels read them.
inline DctBases basesOf(const BlockPlan& plan) {
  const double* const back =
      plan.basisWBack.data() != nullptr ? plan.basisWBack.data() : plan.basisW.data();
  return {plan.basisH.data(),
          plan.basisHT.data(),
          plan.basisW.data(),
          back,
          plan.order.data(),
          plan.h,
          plan.w};
}

}  // namespace brivel
