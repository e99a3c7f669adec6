// SPDX-License-Identifier: BSD-3-Clause
// Keeping: the call's scratch and which kernel takes which rule.
#include "core/keep.hpp"

#include <algorithm>
#include <limits>

#include "core/keep_lanes.hpp"
#include "core/keep_rules.hpp"

namespace brivel {
namespace {

using keeping::Outputs;

// A worker gets at least this many coefficients (about a tenth of a millisecond).
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// Keys the budget collects at most to rank in memory (8 MB with their blocks).
constexpr std::size_t kCandidateCapacity = std::size_t{1} << 19;

// Whether the lane kernel takes K a patch: it keeps the K largest of 8 patches at once in
// registers up to K = 16, and beyond that in memory networks whose cost grows with
// M log^2 K, which only short patches afford; longer ones go one at a time by selection.
constexpr std::size_t kRegisterK = 16;
constexpr std::size_t kLaneNetworkRows = 256;

bool lanesTake(const KeepCall& call) {
  return call.count <= kRegisterK || call.M <= kLaneNetworkRows;
}

}  // namespace

void keepPatch(const KeepCall& rule, const double* in, double* out, std::uint64_t* keys) {
  KeepCall patch = rule;
  patch.N = 1;
  patch.re = in;
  patch.im = nullptr;
  const Outputs to{out, nullptr};
  if (rule.rule == KeepRule::kLargestPerPatch) {
    keeping::keepLargestOfPatches(patch, to, 0, 1, keys);
  } else {
    keeping::thresholdPatches(patch, to, 0, 1);
  }
}

bool KeepWorkspace::allocate(const KeepCall& call, const Execution& execution) {
  std::size_t values = 0;
  if (!multiplySizes(call.M, call.N, values)) {
    return false;
  }
  const std::size_t minPatches = std::max<std::size_t>(
      1, execution.splitSmallCalls ? 1 : kMinValuesPerWorker / std::max<std::size_t>(call.M, 1));
  workers = workersFor(execution.threads, call.N, minPatches);
  variant = execution.variant;
  std::size_t blockCount = 0;
  std::size_t keyCount = 0;
  if (call.rule == KeepRule::kLargestPerPatch) {
    // Keys for the patches ranked one at a time (all of them, or a lane block's that the
    // lanes leave to them).
    if (!multiplySizes(workers, call.M, keyCount) || !keys.allocate(keyCount)) {
      return false;
    }
    if (!lanesTake(call)) {
      return true;
    }
    perWorker = keepBlockScratchSize(call.M, std::min(call.count, call.M));
    return multiplySizes(workers, perWorker, blockCount) && blocks.allocate(blockCount);
  }
  std::size_t histogramCount = 0;
  std::size_t stagingCount = 0;
  if (call.rule == KeepRule::kLargestOverall) {
    capacity = std::min(values, kCandidateCapacity);
    return multiplySizes(workers, kDigits, histogramCount) &&
           counts.allocate(histogramCount + workers * kTieBlocksPerWorker + 1) &&
           candidates.allocate(capacity) &&
           multiplySizes(workers, kStagedCandidates, stagingCount) &&
           staging.allocate(stagingCount);
  }
  return true;
}

void keepCoefficients(const KeepCall& call, double* outRe, double* outIm,
                      KeepWorkspace& workspace) {
  if (call.M == 0 || call.N == 0) {
    return;
  }
  const Outputs out{outRe, call.im != nullptr ? outIm : nullptr};
  switch (call.rule) {
    case KeepRule::kLargestPerPatch: {
      const std::size_t ranked = call.M - call.exempt;
      if (call.count == 0 || call.count >= ranked) {  // nothing of the rule, or all of it
        KeepCall all = call;
        all.rule = KeepRule::kHardThreshold;
        all.threshold = call.count == 0 ? std::numeric_limits<double>::infinity() : -1.0;
        parallelFor(call.N, workspace.workers, 1,
                    [&](std::size_t, std::size_t first, std::size_t last) {
                      keeping::thresholdPatches(all, out, first, last);
                    });
        return;
      }
      std::uint64_t* const keys = workspace.keys.data();
      if (!lanesTake(call)) {
        parallelFor(call.N, workspace.workers, 1,
                    [&](std::size_t worker, std::size_t first, std::size_t last) {
                      keeping::keepLargestOfPatches(call, out, first, last, keys + worker * call.M);
                    });
        return;
      }
      double* const blocks = workspace.blocks.data();
      parallelFor(keepBlockCount(call.N), workspace.workers, 1,
                  [&](std::size_t worker, std::size_t first, std::size_t last) {
                    keepLargestOfBlocks(call, first, last, blocks + worker * workspace.perWorker,
                                        keys + worker * call.M, out.re, out.im, workspace.variant);
                  });
      return;
    }
    case KeepRule::kLargestOverall:
      keeping::keepLargestOverall(call, out, workspace);
      return;
    case KeepRule::kHardThreshold:
    case KeepRule::kSoftThreshold:
      parallelFor(call.N, workspace.workers, 1,
                  [&](std::size_t, std::size_t first, std::size_t last) {
                    keeping::thresholdPatches(call, out, first, last);
                  });
      return;
  }
}

}  // namespace brivel
