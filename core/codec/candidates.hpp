// SPDX-License-Identifier: BSD-3-Clause
// The transforms a block may take: the table's directions (the Haar transform of the block
// read along each), then, when asked for, the 2-D DCT and the 2-D Haar pyramid of the whole
// block. Blocks are column-major h-by-w; coefficients come in coding order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/blocks/block_transform.hpp"
#include "core/codec/block_code.hpp"
#include "core/memory/scratch.hpp"

namespace brivel::codec {

class Candidates {
 public:
  // table: M-by-D one-based pixel numbers, every column a permutation (checked by the caller).
  // False when the scratch cannot be had.
  bool prepare(const double* table, std::size_t D, std::size_t h, std::size_t w, int level,
               bool dct, bool haar2d);

  std::size_t count() const { return count_; }
  std::size_t directions() const { return D_; }
  std::size_t size() const { return M_; }
  const std::uint8_t* families() const { return families_; }
  // BlockSettings::references of every family.
  const std::uint16_t* references() const { return references_.data(); }
  std::size_t scratchSize() const;

  void forward(std::size_t candidate, const double* block, double* coefficients,
               double* scratch) const;
  void inverse(std::size_t candidate, const double* coefficients, double* block,
               double* scratch) const;

  // Whether a block whose only coefficient not zero is the first comes out the same whatever
  // its candidate (every candidate's first basis vector the same, bit for bit): then a flat
  // block's candidate is not coded.
  bool flatNeedsNoCandidate() const { return flatFree_; }

 private:
  std::size_t M_ = 0;
  std::size_t D_ = 0;
  std::size_t count_ = 0;
  std::size_t passes_ = 0;
  bool flatFree_ = false;
  std::uint8_t families_[1026] = {};
  ScratchArray<std::size_t> index_;  // M-by-D zero-based pixel indices
  ScratchArray<std::uint16_t> references_;
  BlockTransform dct_;
  BlockTransform haar2d_;
  std::size_t dctAt_ = 0;  // the candidate numbers of the two, when there
  std::size_t haar2dAt_ = 0;
  bool hasDct_ = false;
  bool hasHaar2d_ = false;
};

inline constexpr std::size_t kMaxDirections = 1024;
inline constexpr std::size_t kMaxPatchArea = std::size_t{64} * 64;

}  // namespace brivel::codec
