// SPDX-License-Identifier: BSD-3-Clause
// The transforms a block may take: the table's directions (the Haar transform of the block
// read along each), then, when asked for, the codec's whole-block kinds (the 2-D DCT, the 2-D
// Haar pyramid: core/blocks/block_kinds.hpp) in the table's order. Blocks are column-major
// h-by-w; coefficients come in coding order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/blocks/block_transform.hpp"
#include "core/codec/block_code.hpp"
#include "core/memory/scratch.hpp"

namespace brivel::codec {

inline constexpr std::size_t kMaxDirections = 1024;
inline constexpr std::size_t kMaxPatchArea = std::size_t{64} * 64;

class Candidates {
 public:
  // table: M-by-D one-based pixel numbers, every column a permutation (checked by the caller);
  // wholeBlocks: the codec's candidate bits of the whole-block kinds offered beside them
  // (core/blocks/block_kinds.hpp). False when the scratch cannot be had.
  bool prepare(const double* table, std::size_t D, std::size_t h, std::size_t w, int level,
               unsigned wholeBlocks);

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
  std::uint8_t families_[kMaxDirections + codecCandidateKinds()] = {};
  ScratchArray<std::size_t> index_;  // M-by-D zero-based pixel indices
  ScratchArray<std::uint16_t> references_;
  // Candidates D, D + 1, ...: the whole-block kinds asked for, in the table's order.
  BlockTransform wholeBlocks_[codecCandidateKinds()];
};

}  // namespace brivel::codec
