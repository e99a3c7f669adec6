// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/block_transform.hpp"

#include <algorithm>

namespace brivel {

// Runs a block through its kind's in-place kernel, converting between the caller's layout, a
// column-major working copy and coefficient order. prepare must succeed first, sizing the order
// array before the kind's kernel fills it. forward and inverse then only read the plan, so threads
// can share it with a scratch each.
bool BlockTransform::prepare(BlockKind kind, std::size_t h, std::size_t w, int level) {
  entry_ = &entryOf(kind);
  plan_.h = h;
  plan_.w = w;
  return plan_.order.allocateUnfilled(h * w) && entry_->prepare(plan_, level);
}

void BlockTransform::forward(const double* block, bool rowMajor, double* coefficients,
                             double* scratch) const {
  const std::size_t M = size();
  const std::size_t h = plan_.h;
  const std::size_t w = plan_.w;
  // The working copy takes the first M doubles; the kernel's own scratch follows it.
  double* const x = scratch;
  if (rowMajor) {
    for (std::size_t r = 0; r < h; ++r) {
      for (std::size_t c = 0; c < w; ++c) {
        // In a 2-by-3 block, row 1, column 0 moves from block[3] to x[1].
        x[r + c * h] = block[r * w + c];
      }
    }
  } else {
    std::copy(block, block + M, x);
  }
  entry_->forward(plan_, x, scratch + M);
  const std::size_t* const order = plan_.order.data();
  for (std::size_t k = 0; k < M; ++k) {
    coefficients[k] = x[order[k]];
  }
}

void BlockTransform::inverse(const double* coefficients, bool rowMajor, double* block,
                             double* scratch) const {
  const std::size_t M = size();
  const std::size_t h = plan_.h;
  const std::size_t w = plan_.w;
  double* const x = scratch;
  const std::size_t* const order = plan_.order.data();
  for (std::size_t k = 0; k < M; ++k) {
    // Undoes forward's gather: a 2-by-2 DCT has order 0, 2, 1, 3, so coefficient 1 lands in x[2].
    x[order[k]] = coefficients[k];
  }
  entry_->inverse(plan_, x, scratch + M);
  if (rowMajor) {
    for (std::size_t r = 0; r < h; ++r) {
      for (std::size_t c = 0; c < w; ++c) {
        block[r * w + c] = x[r + c * h];
      }
    }
  } else {
    std::copy(x, x + M, block);
  }
}

// The result points into the plan's arrays, so this object must outlive it.
DctBases BlockTransform::dctBases() const { return basesOf(plan_); }

}  // namespace brivel
