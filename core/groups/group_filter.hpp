// SPDX-License-Identifier: BSD-3-Clause
// A group's collaborative filter: its patches through a stage's 2-D transform and the
// transform across the group, shrunk, and back.
//
// A patch is k-by-k, row by row (pixel (r, c) at r * k + c). The whole-block kinds transform
// it as the column-major block it is when read the other way (the same transform of the
// patch's transpose); the directions read it along the built-in scans' columns, whose pixel
// numbers count down the patch's columns.
#pragma once

#include <cstddef>

#include "core/blocks/block_transform.hpp"
#include "core/groups/group_options.hpp"
#include "core/memory/scratch.hpp"

namespace brivel {

// A stage's candidate 2-D transforms of a patch: its kinds, then its directions.
class PatchTransforms {
 public:
  bool prepare(const GroupStage& stage);

  std::size_t count() const { return kindCount_ + directions_; }
  std::size_t size() const { return M_; }
  // Doubles of scratch forward and inverse need.
  std::size_t scratchSize() const { return scratch_; }

  void forward(std::size_t candidate, const double* patch, double* coefficients,
               double* scratch) const;
  void inverse(std::size_t candidate, const double* coefficients, double* patch,
               double* scratch) const;

 private:
  std::size_t M_ = 0;
  std::size_t kindCount_ = 0;
  std::size_t directions_ = 0;
  std::size_t passes_ = 0;
  std::size_t scratch_ = 0;
  BlockTransform kinds_[kMaxGroupKinds];
  ScratchArray<std::size_t> index_;  // directions: M each, the patch's place read j-th
};

// What a group's filtering needs beside its patches: its stage, transforms, window, sigma.
struct GroupFilter {
  const GroupStage* stage = nullptr;
  const PatchTransforms* transforms = nullptr;
  double sigma = 0.0;
};

// Doubles of a worker's scratch for groups of at most `groupMax` patches of `transforms`.
std::size_t groupScratchValues(const PatchTransforms& transforms, std::size_t groupMax);

// Filters a group of `size` patches (a power of two), `noisy` size * M values, and for the
// Wiener stage `guide` the first estimate's patches at the same places; leaves the estimates
// in `estimates` and returns the group's weight.
double filterGroup(const GroupFilter& filter, const double* noisy, const double* guide,
                   std::size_t size, double* estimates, double* scratch);

}  // namespace brivel
