// SPDX-License-Identifier: BSD-3-Clause
// Orthonormal transforms of a whole h-by-w block, the baselines a direction-adaptive
// transform is compared with and, in the codec, candidates beside the table's directions:
//
//   scan:   the 1-D Haar transform of the block read row by row (the built-in scans'
//           direction 0), `level` passes as the transforms take it;
//   DCT:    the separable 2-D DCT-II, orthonormal; the bases are the toolkit's own cosines;
//   2-D Haar: the separable Haar pyramid: pass p halves the rows of the remaining
//           approximation block, then its columns (each axis while it has passes left:
//           haarPassCount(side, level)), as the 1-D passes do, odd runs keeping their last
//           value in place.
//
// Blocks are column-major (pixel (r, c) at r + c * h), or row-major when asked. Coefficients
// come coarse to fine: the DCT's in the zigzag order (by u + v, the odd diagonals with the
// row frequency u rising, the even ones falling), the pyramid's by the pass that leaves them
// (the last approximation first, the first pass's details last), each group in column-major
// order of its place; the scan's as the 1-D transform lays them out. The sums run in a fixed
// order, so results are the same bits everywhere.
#pragma once

#include <cstddef>

#include "core/blocks/dct_kernels.hpp"
#include "core/memory/scratch.hpp"

namespace brivel {

enum class BlockKind { kScan, kDct, kHaar2d };

// Values of at most this size (2^1000) transform, either way, by every kind and every
// direction's Haar transform of a block of up to 64-by-64, without an overflow on the way: no
// transform grows a value by 2^12 or more, and 2^1012 is far inside the double range.
inline constexpr double kLargestBlockValue = 0x1p1000;

class BlockTransform {
 public:
  // False when the bases and orders cannot be had. h, w >= 1.
  bool prepare(BlockKind kind, std::size_t h, std::size_t w, int level);

  BlockKind kind() const { return kind_; }
  std::size_t size() const { return h_ * w_; }
  // Doubles of scratch forward and inverse need.
  std::size_t scratchSize() const { return 2 * h_ * w_ + 2 * (h_ > w_ ? h_ : w_); }

  // block -> coefficients (size() each); `rowMajor` reads the block row by row.
  void forward(const double* block, bool rowMajor, double* coefficients, double* scratch) const;
  // coefficients -> block.
  void inverse(const double* coefficients, bool rowMajor, double* block, double* scratch) const;

  // The DCT's bases and order, for the kernels of core/blocks/dct_kernels.hpp (kind kDct).
  DctBases dctBases() const;

  // The natural place (u + v * h, column-major) of coefficient k.
  std::size_t placeOf(std::size_t k) const { return order_.data()[k]; }

 private:
  void dctForward(const double* x, double* y, double* t) const;
  void dctInverse(const double* y, double* x, double* t) const;
  void haar2dForward(double* x, double* t) const;
  void haar2dInverse(double* x, double* t) const;

  BlockKind kind_ = BlockKind::kDct;
  std::size_t h_ = 0;
  std::size_t w_ = 0;
  std::size_t passesDown_ = 0;    // 2-D Haar: passes over columns (along the height)
  std::size_t passesAcross_ = 0;  // and over rows
  std::size_t scanPasses_ = 0;
  ScratchArray<double> basisH_;      // DCT: h-by-h, basisH_[u * h + r]
  ScratchArray<double> basisHT_;     // and transposed, basisHT_[r * h + u]
  ScratchArray<double> basisW_;      // w-by-w
  ScratchArray<std::size_t> order_;  // coefficient k's natural place
  ScratchArray<std::size_t> scan_;   // scan: pixel read at position j (column-major place)
};

}  // namespace brivel
