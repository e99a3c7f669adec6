// SPDX-License-Identifier: BSD-3-Clause
// Orthonormal transforms of a whole h-by-w block, the baselines a direction-adaptive
// transform is compared with and, in the codec and the denoiser, candidates beside the
// table's directions: the kinds of core/blocks/block_kinds.hpp, each by its kernels.
//
// Blocks are column-major (pixel (r, c) at r + c * h), or row-major when asked. Coefficients
// come coarse to fine, in the order the kind's plan gives. The sums run in a fixed order, so
// results are the same bits everywhere.
#pragma once

#include <cstddef>

#include "core/blocks/block_kinds.hpp"
#include "core/blocks/block_plan.hpp"
#include "core/blocks/dct_kernels.hpp"

namespace brivel {

// Values of at most this size (2^1000) transform, either way, by every kind and every
// direction's Haar transform of a block of up to 64-by-64, without an overflow on the way: no
// transform grows a value by 2^12 or more, and 2^1012 is far inside the double range.
inline constexpr double kLargestBlockValue = 0x1p1000;

// A kind's transform of h-by-w blocks through its entry's kernels (core/blocks/block_kinds.hpp).
class BlockTransform {
 public:
  // False when the bases and orders cannot be had. h, w >= 1.
  bool prepare(BlockKind kind, std::size_t h, std::size_t w, int level);

  BlockKind kind() const { return entry_->kind; }
  const BlockKindEntry& entry() const { return *entry_; }
  std::size_t size() const { return plan_.size(); }
  const BlockPlan& plan() const { return plan_; }
  // Doubles of scratch forward and inverse need.
  std::size_t scratchSize() const { return size() + blockScratchValues(plan_.h, plan_.w); }

  // block -> coefficients (size() each); `rowMajor` reads the block row by row.
  void forward(const double* block, bool rowMajor, double* coefficients, double* scratch) const;
  // coefficients -> block.
  void inverse(const double* coefficients, bool rowMajor, double* block, double* scratch) const;

  // The DCT's bases and order, for the kernels of core/blocks/dct_kernels.hpp (kind kDct).
  DctBases dctBases() const;

  // The natural place (u + v * h, column-major) of coefficient k.
  std::size_t placeOf(std::size_t k) const { return plan_.order.data()[k]; }

 private:
  const BlockKindEntry* entry_ = &kBlockKinds[0];
  BlockPlan plan_;
};

}  // namespace brivel
