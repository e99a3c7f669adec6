// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/candidates.hpp"

#include <algorithm>
#include <cstring>

#include "core/haar/haar.hpp"

namespace brivel::codec {

bool Candidates::prepare(const double* table, std::size_t D, std::size_t h, std::size_t w,
                         int level, bool dct, bool haar2d) {
  M_ = h * w;
  D_ = D;
  hasDct_ = dct;
  hasHaar2d_ = haar2d;
  count_ = D + (dct ? 1 : 0) + (haar2d ? 1 : 0);
  passes_ = haarPassCount(M_, level);
  std::size_t entries = 0;
  if (!multiplySizes(M_, D, entries) || !index_.allocateUnfilled(entries)) {
    return false;
  }
  for (std::size_t e = 0; e < entries; ++e) {
    index_.data()[e] = static_cast<std::size_t>(table[e]) - 1;
  }
  for (std::size_t c = 0; c < D; ++c) {
    families_[c] = kTableFamily;
  }
  std::size_t next = D;
  if (dct) {
    if (!dct_.prepare(BlockKind::kDct, h, w, level)) {
      return false;
    }
    dctAt_ = next;
    families_[next++] = kDctFamily;
  }
  if (haar2d) {
    if (!haar2d_.prepare(BlockKind::kHaar2d, h, w, level)) {
      return false;
    }
    haar2dAt_ = next;
    families_[next++] = kHaar2dFamily;
  }
  // Each candidate's block from a first coefficient of 1 alone.
  ScratchArray<double> work;
  std::size_t need = 0;
  if (!multiplySizes(M_, 3, need) || !work.allocate(need + scratchSize())) {
    return false;
  }
  double* const unit = work.data();
  double* const first = unit + M_;
  double* const other = first + M_;
  double* const scratch = other + M_;
  unit[0] = 1.0;
  inverse(0, unit, first, scratch);
  flatFree_ = true;
  for (std::size_t c = 1; c < count_ && flatFree_; ++c) {
    inverse(c, unit, other, scratch);
    flatFree_ = std::memcmp(first, other, M_ * sizeof(double)) == 0;
  }
  return true;
}

std::size_t Candidates::scratchSize() const {
  std::size_t size = 2 * M_;
  if (hasDct_) {
    size = std::max(size, dct_.scratchSize());
  }
  if (hasHaar2d_) {
    size = std::max(size, haar2d_.scratchSize());
  }
  return size;
}

void Candidates::forward(std::size_t candidate, const double* block, double* coefficients,
                         double* scratch) const {
  if (candidate < D_) {
    const std::size_t* const index = index_.data() + candidate * M_;
    double* const read = scratch;
    for (std::size_t j = 0; j < M_; ++j) {
      read[j] = block[index[j]];
    }
    haarAnalyse(read, M_, passes_, coefficients, scratch + M_, CpuVariant::kBaseline);
    return;
  }
  const BlockTransform& transform = hasDct_ && candidate == dctAt_ ? dct_ : haar2d_;
  transform.forward(block, false, coefficients, scratch);
}

void Candidates::inverse(std::size_t candidate, const double* coefficients, double* block,
                         double* scratch) const {
  if (candidate < D_) {
    const std::size_t* const index = index_.data() + candidate * M_;
    double* const read = scratch;
    haarSynthesise(coefficients, M_, passes_, read, scratch + M_, CpuVariant::kBaseline);
    for (std::size_t j = 0; j < M_; ++j) {
      block[index[j]] = read[j];
    }
    return;
  }
  const BlockTransform& transform = hasDct_ && candidate == dctAt_ ? dct_ : haar2d_;
  transform.inverse(coefficients, false, block, scratch);
}

}  // namespace brivel::codec
