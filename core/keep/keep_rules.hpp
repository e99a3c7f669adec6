// SPDX-License-Identifier: BSD-3-Clause
// The three kinds of rule of core/keep/keep.hpp, each in its own file, and what they share: how a
// coefficient is read, ranked and written; and the K largest of every patch, kLanes patches at
// a time (keep_lanes.cpp). Included by the keeping sources only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/base/cpu_variant.hpp"
#include "core/keep/keep_contract.hpp"
#include "core/keep/sizes.hpp"
#include "core/keep/workspace.hpp"

namespace brivel {

// Blocks of kLanes patches among N patches.
std::size_t keepBlockCount(std::size_t N);

// Doubles of scratch one worker needs for M coefficients a patch and K = count.
std::size_t keepBlockScratchSize(std::size_t M, std::size_t count);

// What the per-patch rule keeps of the patches of blocks [firstBlock, lastBlock), for
// 1 <= call.count < call.M - call.exempt; outIm only for complex data. `keys` holds call.M
// keys, for a block left to the patch-by-patch path.
void keepLargestOfBlocks(const KeepCall& call, std::size_t firstBlock, std::size_t lastBlock,
                         double* scratch, std::uint64_t* keys, double* outRe, double* outIm,
                         CpuVariant variant);

}  // namespace brivel

namespace brivel::keeping {

// Coefficient `at` of a call: whether it is NaN (in either part) and its ranking key.
struct Coefficients {
  const KeepCall* call;

  bool isNaN(std::size_t at) const {
    return std::isnan(call->re[at]) || (call->im != nullptr && std::isnan(call->im[at]));
  }
  // Not for NaN.
  std::uint64_t key(std::size_t at) const {
    return call->im == nullptr ? realSizeKey(call->re[at])
                               : complexSizeKey(call->re[at], call->im[at]);
  }
  // Whether coefficient j of a patch takes part in the ranking (neither exempt nor NaN).
  bool ranked(std::size_t at, std::size_t j) const { return j >= call->exempt && !isNaN(at); }
};

struct Outputs {
  double* re;
  double* im;  // null for real data

  void keep(const KeepCall& call, std::size_t at) const {
    re[at] = call.re[at];
    if (im != nullptr) {
      im[at] = call.im[at];
    }
  }
  void drop(std::size_t at) const {
    re[at] = 0.0;
    if (im != nullptr) {
      im[at] = 0.0;
    }
  }
};

// The K largest of every patch of [first, last), one patch at a time: the K-th largest key
// by selection, then one pass. `keys` holds call.M values.
void keepLargestOfPatches(const KeepCall& call, const Outputs& out, std::size_t first,
                          std::size_t last, std::uint64_t* keys);

// Hard or soft thresholds over patches [first, last).
void thresholdPatches(const KeepCall& call, const Outputs& out, std::size_t first,
                      std::size_t last);

// Wiener shrinkage over patches [first, last), by call.guide.
void wienerPatches(const KeepCall& call, const Outputs& out, std::size_t first, std::size_t last);

// The B largest of the whole call.
void keepLargestOverall(const KeepCall& call, const Outputs& out, KeepWorkspace& workspace);

}  // namespace brivel::keeping
