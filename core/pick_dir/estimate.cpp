// SPDX-License-Identifier: BSD-3-Clause
#include "core/pick_dir/estimate.hpp"

#include <algorithm>

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "core/pick_dir/scoring.hpp"
#include "core/threads/pool.hpp"

namespace brivel {
namespace {

// A worker gets at least this many pixel-direction pairs (some 30 microseconds of work, a
// few times what bringing a warm worker in costs: bench/pool_bench.cpp): smaller calls stay
// on fewer threads, the smallest (under a hundred 8-by-8 patches of 8 directions) on the
// calling thread alone.
constexpr std::size_t kMinPairsPerWorker = std::size_t{1} << 15;

bool needsWork(const PickDirCall& call) {
  return call.N > 0 && call.M > 0 && call.D > 0 && call.k > 0;
}

std::size_t blockCount(const PickDirCall& call) { return (call.N + kLanes - 1) / kLanes; }

}  // namespace

bool PickDirWorkspace::allocate(const PickDirCall& call, const Execution& execution) {
  if (call.bits != nullptr) {
    if (!penalty.allocate(call.D)) {
      return false;
    }
    for (std::size_t d = 0; d < call.D; ++d) {
      penalty.data()[d] = call.lambda * call.bits[d];
    }
  }
  if (!needsWork(call)) {
    return true;  // every patch gets the same answer without any work
  }
  // M * D counts table entries that exist in memory, so it does not overflow; the block
  // scratch is a small multiple of M.
  const std::size_t pairsPerBlock = kLanes * call.M * call.D;
  const std::size_t minBlocks =
      execution.splitSmallCalls ? 1 : std::max<std::size_t>(1, kMinPairsPerWorker / pairsPerBlock);
  workers = workersFor(execution.threads, blockCount(call), minBlocks);
  perWorker = blockScratchSize(call.M, call.k);
  std::size_t count = 0;
  return multiplySizes(workers, perWorker, count) && indices.allocate(call.M * call.D) &&
         blocks.allocate(count);
}

void pickDirections(const PickDirCall& call, double* directions, PickDirWorkspace& workspace,
                    const Execution& execution, double* scores) {
  const double* const penalty = call.bits != nullptr ? workspace.penalty.data() : nullptr;
  if (!needsWork(call)) {
    // Every score is 0: the winner is the direction of the smallest penalty, the first of
    // them, or 1.
    double chosen = 1.0;
    if (penalty != nullptr) {
      double best = -penalty[0];
      for (std::size_t d = 1; d < call.D; ++d) {
        if (0.0 - penalty[d] > best) {
          best = 0.0 - penalty[d];
          chosen = static_cast<double>(d + 1);
        }
      }
    }
    std::fill(directions, directions + call.N, chosen);
    if (scores != nullptr) {
      std::fill(scores, scores + call.N * call.D, 0.0);
    }
    return;
  }
  tableToIndices(call.table, call.M * call.D, workspace.indices.data());
  BlockScoring job;
  job.patches = call.patches;
  job.M = call.M;
  job.N = call.N;
  job.indices = workspace.indices.data();
  job.D = call.D;
  job.k = call.k;
  job.passes = haarPassCount(call.M, call.level);
  job.penalty = penalty;
  job.scores = scores;
  double* const scratch = workspace.blocks.data();
  const std::size_t perWorker = workspace.perWorker;
  parallelFor(blockCount(call), workspace.workers, 1,
              [&](std::size_t worker, std::size_t first, std::size_t last) {
                pickBlocks(job, first, last, scratch + worker * perWorker, directions,
                           execution.variant);
              });
}

}  // namespace brivel
