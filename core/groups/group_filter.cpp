// SPDX-License-Identifier: BSD-3-Clause
#include "core/groups/group_filter.hpp"

#include "core/blocks/block_plan.hpp"
#include "core/haar/scans.hpp"

namespace brivel {

bool PatchTransforms::prepare(const GroupStage& stage) {
  const std::size_t k = stage.patch;
  M_ = k * k;
  kindCount_ = stage.kindCount;
  directions_ = stage.directions;
  passes_ = haarPassCount(M_, 1 << 20);
  scratch_ = 2 * M_;
  for (std::size_t i = 0; i < kindCount_; ++i) {
    if (!kinds_[i].prepare(stage.kinds[i]->kind, k, k, 1 << 20)) {
      return false;
    }
    // A kind with bases is a product of them, at its natural places.
    separable_[i] = kinds_[i].plan().basisH.data() != nullptr;
    pyramid_[i] = stage.kinds[i]->kind == BlockKind::kHaar2d;
    bases_[i] = basesOf(kinds_[i].plan());
    scratch_ = std::max(scratch_, kinds_[i].scratchSize());
  }
  if (directions_ == 0) {
    return true;
  }
  ScratchArray<double> table;
  if (!table.allocateUnfilled(M_ * directions_) || !index_.allocateUnfilled(M_ * directions_) ||
      !builtinScans(k, k, directions_, table.data())) {
    return false;
  }
  // A scan's one-based pixel number p counts down the columns: pixel (r, c) = ((p - 1) % k,
  // (p - 1) / k), at r * k + c in a patch.
  for (std::size_t e = 0; e < M_ * directions_; ++e) {
    const auto p = static_cast<std::size_t>(table.data()[e]) - 1;
    index_.data()[e] = (p % k) * k + p / k;
  }
  return true;
}

}  // namespace brivel
