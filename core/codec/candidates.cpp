// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/candidates.hpp"

#include <algorithm>
#include <cstring>

#include "core/haar/haar.hpp"

namespace brivel::codec {
namespace {

// The 1-D Haar layout: pass p's details at [half_p, 2 half_p), half_p = (M >> p) / 2; the
// parent of detail i of pass p is detail i / 2 of pass p + 1, its sibling the detail before
// it in the same pass. The coarsest approximations but the first have their predecessor.
void haarReferences(std::size_t M, std::size_t passes, std::uint16_t* references) {
  // Slot 2j of references holds a coefficient's parent and slot 2j + 1 its sibling. Coefficient 1
  // gets no sibling because its predecessor is coefficient 0, which never serves as a reference
  // here.
  for (std::size_t j = 1; j < (M >> passes); ++j) {
    references[2 * j + 1] = j >= 2 ? static_cast<std::uint16_t>(j - 1) : kNoReference;
  }
  for (std::size_t p = 0; p < passes; ++p) {
    const std::size_t half = (M >> p) / 2;
    // The last pass has no coarser one, so 0 makes the parent test below fail for each of its
    // details. With M = 8 and 3 passes, pass 0 has half 4 and coarser 2: coefficient 7 (i = 3)
    // gets parent 2 + 1 = 3.
    const std::size_t coarser = p + 1 < passes ? (M >> (p + 1)) / 2 : 0;
    for (std::size_t i = 0; i < half; ++i) {
      const std::size_t j = half + i;
      // An odd coarser run has fewer details than halves of i: with M = 6 and 2 passes,
      // coefficient 5 (i = 2) would need detail 1 of a pass that has just one, so it keeps no
      // parent.
      if (i / 2 < coarser) {
        references[2 * j] = static_cast<std::uint16_t>(coarser + i / 2);
      }
      if (i > 0) {
        references[2 * j + 1] = static_cast<std::uint16_t>(j - 1);
      }
    }
    if ((M >> p) % 2 != 0) {  // the odd run's last value stays: its predecessor
      const std::size_t j = (M >> p) - 1;
      references[2 * j + 1] = static_cast<std::uint16_t>(j - 1);
    }
  }
}

// The coding index of every natural place.
void codingIndices(const BlockTransform& transform, std::size_t M, std::uint16_t* index) {
  for (std::size_t k = 0; k < M; ++k) {
    index[transform.placeOf(k)] = static_cast<std::uint16_t>(k);
  }
}

// The DCT: the coefficients one step lower in row and in column frequency.
void dctReferences(const BlockTransform& dct, std::size_t h, std::size_t w,
                   std::uint16_t* references) {
  // Left unfilled: codingIndices writes the first h * w entries, so the patch area must not exceed
  // kMaxPatchArea.
  std::uint16_t index[kMaxPatchArea];
  codingIndices(dct, h * w, index);
  for (std::size_t k = 1; k < h * w; ++k) {
    const std::size_t place = dct.placeOf(k);
    const std::size_t u = place % h;
    const std::size_t v = place / h;
    // Places are column-major, so place - 1 is one row up and place - h one column back: with h =
    // 8, place 10 looks at places 9 and 2. A neighbour with coding index 0 is left out.
    if (u > 0 && index[place - 1] != 0) {
      references[2 * k] = index[place - 1];
    }
    if (v > 0 && index[place - h] != 0) {
      references[2 * k + 1] = index[place - h];
    }
  }
}

// The pyramid: the coefficient at half the row and column (coded before it), and the one
// coded just before it.
void pyramidReferences(const BlockTransform& pyramid, std::size_t h, std::size_t w,
                       std::uint16_t* references) {
  std::uint16_t index[kMaxPatchArea];
  codingIndices(pyramid, h * w, index);
  for (std::size_t k = 1; k < h * w; ++k) {
    const std::size_t place = pyramid.placeOf(k);
    const std::size_t parent = (place % h) / 2 + ((place / h) / 2) * h;
    // The parent must come earlier in coding order. With h = 8, place 29 (row 5, column 3) has its
    // parent at row 2, column 1, place 10.
    if (index[parent] != 0 && index[parent] < k) {
      references[2 * k] = index[parent];
    }
    if (k >= 2) {
      references[2 * k + 1] = static_cast<std::uint16_t>(k - 1);
    }
  }
}

// A whole-block kind's references, by its entry's rule.
void contextReferences(const BlockTransform& transform, ContextReferences rule,
                       std::uint16_t* references) {
  const BlockPlan& plan = transform.plan();
  switch (rule) {
    case ContextReferences::kHaarTree:
      haarReferences(plan.size(), plan.scanPasses, references);
      return;
    case ContextReferences::kFrequencyNeighbours:
      dctReferences(transform, plan.h, plan.w, references);
      return;
    case ContextReferences::kPyramid:
      pyramidReferences(transform, plan.h, plan.w, references);
      return;
  }
}

}  // namespace

bool Candidates::prepare(const double* table, std::size_t D, std::size_t h, std::size_t w,
                         int level, unsigned wholeBlocks) {
  M_ = h * w;
  D_ = D;
  passes_ = haarPassCount(M_, level);
  std::size_t entries = 0;
  if (!multiplySizes(M_, D, entries) || !index_.allocateUnfilled(entries)) {
    return false;
  }
  for (std::size_t e = 0; e < entries; ++e) {
    // One-based doubles become zero-based indices, so an entry below 1 would wrap to a huge index.
    index_.data()[e] = static_cast<std::size_t>(table[e]) - 1;
  }
  std::fill(families_, families_ + D, std::uint8_t{0});
  const std::size_t perFamily = 2 * M_;
  if (!references_.allocateUnfilled(ContextFamilies::kCount * perFamily)) {
    return false;
  }
  // The reference functions write only the references that exist, so the rest must already say
  // kNoReference.
  std::fill(references_.data(), references_.data() + ContextFamilies::kCount * perFamily,
            kNoReference);
  haarReferences(M_, passes_, references_.data());
  count_ = D;
  for (const BlockKindEntry& entry : kBlockKinds) {
    if ((entry.candidateBit & wholeBlocks) == 0) {
      continue;
    }
    // count_ - D numbers the kinds actually offered, so a kind skipped above leaves no gap: with D
    // = 4 the first one offered is candidate 4 in wholeBlocks_[0].
    BlockTransform& transform = wholeBlocks_[count_ - D];
    if (!transform.prepare(entry.kind, h, w, level)) {
      return false;
    }
    const std::size_t family = kContextFamilies.ofKind[static_cast<std::size_t>(entry.kind)];
    families_[count_++] = static_cast<std::uint8_t>(family);
    contextReferences(transform, entry.references, references_.data() + family * perFamily);
  }
  // Each candidate's block from a first coefficient of 1 alone.
  ScratchArray<double> work;
  std::size_t need = 0;
  // scratchSize() runs over candidates up to count_, so it is asked only once every whole-block
  // kind is in place.
  if (!multiplySizes(M_, 3, need) || !work.allocate(need + scratchSize())) {
    return false;
  }
  double* const unit = work.data();
  double* const first = unit + M_;
  double* const other = first + M_;
  double* const scratch = other + M_;
  // Only this entry is written; the rest of unit must come as zeros from allocate().
  unit[0] = 1.0;
  inverse(0, unit, first, scratch);
  flatFree_ = true;
  for (std::size_t c = 1; c < count_ && flatFree_; ++c) {
    inverse(c, unit, other, scratch);
    // Candidate 0 is the yardstick and one difference settles it. The comparison is of bytes, so
    // 0.0 and -0.0 count as different.
    flatFree_ = std::memcmp(first, other, M_ * sizeof(double)) == 0;
  }
  return true;
}

std::size_t Candidates::scratchSize() const {
  // A direction needs M values for the block as read and M more for the Haar passes. One candidate
  // runs at a time, so the maximum is enough.
  std::size_t size = 2 * M_;
  for (std::size_t c = D_; c < count_; ++c) {
    size = std::max(size, wholeBlocks_[c - D_].scratchSize());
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
  wholeBlocks_[candidate - D_].forward(block, false, coefficients, scratch);
}

void Candidates::inverse(std::size_t candidate, const double* coefficients, double* block,
                         double* scratch) const {
  if (candidate < D_) {
    const std::size_t* const index = index_.data() + candidate * M_;
    double* const read = scratch;
    haarSynthesise(coefficients, M_, passes_, read, scratch + M_, CpuVariant::kBaseline);
    // Undoes the gathering in forward. The index is a permutation, so each pixel is written
    // exactly once.
    for (std::size_t j = 0; j < M_; ++j) {
      block[index[j]] = read[j];
    }
    return;
  }
  wholeBlocks_[candidate - D_].inverse(coefficients, false, block, scratch);
}

}  // namespace brivel::codec
