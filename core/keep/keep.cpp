// SPDX-License-Identifier: BSD-3-Clause
// Keeping: the call's scratch and which kernel takes which rule.
#include "core/keep/keep.hpp"

#include <algorithm>
#include <limits>

#include "core/keep/keep_rules.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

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

// Patches at least this long keep their K largest by the budget's radix selection, one
// patch at a time (the budget of a single patch is its K largest, ties alike): it reads the
// keys a few times in order, where nth_element moves them about (1.7 times slower on 4e6).
constexpr std::size_t kRadixRows = std::size_t{1} << 16;

bool radixTakes(const KeepCall& call) { return !lanesTake(call) && call.M >= kRadixRows; }

// The budget's scratch for `call` (its rule the budget's, or K of long patches).
bool allocateBudget(KeepWorkspace& w, std::size_t values) {
  std::size_t histogramCount = 0;
  std::size_t stagingCount = 0;
  w.capacity = std::min(values, kCandidateCapacity);
  return multiplySizes(w.workers, KeepWorkspace::kDigits, histogramCount) &&
         w.counts.allocate(histogramCount + w.workers * KeepWorkspace::kTieBlocksPerWorker + 1) &&
         w.candidates.allocate(w.capacity) &&
         multiplySizes(w.workers, KeepWorkspace::kStagedCandidates, stagingCount) &&
         w.staging.allocate(stagingCount);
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
    if (radixTakes(call)) {
      return allocateBudget(*this, call.M);
    }
    if (!multiplySizes(workers, call.M, keyCount) || !keys.allocate(keyCount)) {
      return false;
    }
    if (!lanesTake(call)) {
      return true;
    }
    perWorker = keepBlockScratchSize(call.M, std::min(call.count, call.M));
    return multiplySizes(workers, perWorker, blockCount) && blocks.allocate(blockCount);
  }
  if (call.rule == KeepRule::kLargestOverall) {
    return allocateBudget(*this, values);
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
      if (radixTakes(call)) {
        for (std::size_t i = 0; i < call.N && !callStopped(); ++i) {
          KeepCall patch = call;
          patch.N = 1;
          patch.re = call.re + i * call.M;
          patch.im = call.im != nullptr ? call.im + i * call.M : nullptr;
          keeping::keepLargestOverall(
              patch, Outputs{outRe + i * call.M, out.im != nullptr ? out.im + i * call.M : nullptr},
              workspace);
        }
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
    case KeepRule::kWiener:
      parallelFor(call.N, workspace.workers, 1,
                  [&](std::size_t, std::size_t first, std::size_t last) {
                    keeping::wienerPatches(call, out, first, last);
                  });
      return;
  }
}

}  // namespace brivel
