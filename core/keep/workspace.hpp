// SPDX-License-Identifier: BSD-3-Clause
// The scratch of one keeping call, allocated before its output exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/cpu_variant.hpp"
#include "core/keep/keep_contract.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

// A coefficient the budget ranks in memory: its key and the block of patches it is in.
struct KeepCandidate {
  std::uint64_t key;
  std::size_t block;
};

// Scratch of one call, allocated before the output exists.
struct KeepWorkspace {
  ScratchArray<double> blocks;             // per worker: one block of patches (K a patch)
  ScratchArray<std::size_t> counts;        // per worker: a histogram, then tie counts (budget)
  ScratchArray<KeepCandidate> candidates;  // the budget's last keys, `capacity` of them
  ScratchArray<KeepCandidate> staging;     // per worker: candidates on their way there
  ScratchArray<std::uint64_t> keys;        // per worker: M keys (K a patch, one at a time)
  std::size_t workers = 1;
  std::size_t capacity = 0;
  std::size_t perWorker = 0;  // doubles of `blocks` each worker owns
  CpuVariant variant = CpuVariant::kBaseline;

  // The budget's threshold is found 16 bits of a key at a time; its ties are counted in a
  // fixed number of blocks of patches per worker (so that which are kept does not depend on
  // the thread count); each thread stages this many candidates before it appends them.
  static constexpr std::size_t kDigits = std::size_t{1} << 16;
  static constexpr std::size_t kTieBlocksPerWorker = 4;
  static constexpr std::size_t kStagedCandidates = 256;

  bool allocate(const KeepCall& call, const Execution& execution);
};

}  // namespace brivel
