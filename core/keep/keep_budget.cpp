// SPDX-License-Identifier: BSD-3-Clause
// The B largest of a whole call: the key of the B-th largest, 16 bits at a time, by
// histograms, until the keys sharing the bits found so far are few enough to be collected and
// ranked in memory; then one pass keeps what is above it and the first ties at it.
#include <algorithm>
#include <atomic>
#include <limits>

#include "core/keep/keep.hpp"
#include "core/keep/keep_rules.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel::keeping {
namespace {

constexpr unsigned kDigitBits = 16;
constexpr std::size_t kDigits = KeepWorkspace::kDigits;
static_assert(kDigits == std::size_t{1} << kDigitBits);
constexpr unsigned kKeyBits = 64;

// The key of every ranked coefficient of patches [first, last) to `visit`; NaN is left out.
template <typename Visit>
void forEachRankedKey(const KeepCall& call, std::size_t first, std::size_t last,
                      const Visit& visit) {
  const Coefficients c{&call};
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t base = i * call.M;
    for (std::size_t j = call.exempt; j < call.M; ++j) {
      if (!c.isNaN(base + j)) {
        visit(c.key(base + j));
      }
    }
  }
}

// Patch i of the output: what is above the threshold key, NaN and the exempt coefficients;
// what is at it is dropped here. Returns how many are at it.
std::size_t keepAbove(const KeepCall& call, const Outputs& out, std::size_t i,
                      std::uint64_t threshold) {
  const std::size_t base = i * call.M;
  const double* const re = call.re + base;
  double* const toRe = out.re + base;
  for (std::size_t j = 0; j < call.exempt; ++j) {  // a few: no library copy
    toRe[j] = re[j];
  }
  std::size_t atT = 0;
  if (call.im == nullptr) {
    // |x| against the size the key stands for, without a branch on the data (NaN fails
    // every comparison and stays).
    const double t = sizeOfRealKey(threshold);
    for (std::size_t j = call.exempt; j < call.M; ++j) {
      const double size = std::fabs(re[j]);
      toRe[j] = size <= t ? 0.0 : re[j];
      atT += size == t ? 1 : 0;
    }
    return atT;
  }
  const Coefficients c{&call};
  const double* const im = call.im + base;
  double* const toIm = out.im + base;
  for (std::size_t j = 0; j < call.exempt; ++j) {
    toIm[j] = im[j];
  }
  for (std::size_t j = call.exempt; j < call.M; ++j) {
    const bool isNaN = c.isNaN(base + j);
    const std::uint64_t key = isNaN ? 0 : c.key(base + j);
    const bool stays = isNaN || key > threshold;
    toRe[j] = stays ? re[j] : 0.0;
    toIm[j] = stays ? im[j] : 0.0;
    atT += !isNaN && key == threshold ? 1 : 0;
  }
  return atT;
}

// Keeps the first of patch i's coefficients at the threshold key while `ties` lasts.
void keepTies(const KeepCall& call, const Outputs& out, std::size_t i, std::uint64_t threshold,
              std::size_t& ties) {
  const Coefficients c{&call};
  for (std::size_t j = call.exempt; j < call.M && ties > 0; ++j) {
    const std::size_t at = i * call.M + j;
    if (!c.isNaN(at) && c.key(at) == threshold) {
      out.keep(call, at);
      --ties;
    }
  }
}

struct Budget {
  const KeepCall* call;
  std::size_t* histograms;  // one of kDigits per worker
  std::size_t workers;
};

// Counts, per worker, the digits at `shift` of the keys whose bits above shift + kDigitBits
// equal `prefix` (all keys for the first digit).
void countDigits(const Budget& budget, unsigned shift, std::uint64_t prefix) {
  const KeepCall& call = *budget.call;
  const unsigned above = shift + kDigitBits;
  std::fill(budget.histograms, budget.histograms + budget.workers * kDigits, std::size_t{0});
  parallelFor(call.N, budget.workers, 1,
              [&](std::size_t worker, std::size_t first, std::size_t last) {
                std::size_t* const histogram = budget.histograms + worker * kDigits;
                if (above >= kKeyBits) {
                  forEachRankedKey(call, first, last,
                                   [&](std::uint64_t key) { ++histogram[key >> shift]; });
                  return;
                }
                forEachRankedKey(call, first, last, [&](std::uint64_t key) {
                  if ((key >> above) == prefix) {
                    ++histogram[(key >> shift) & (kDigits - 1)];
                  }
                });
              });
  for (std::size_t w = 1; w < budget.workers; ++w) {
    for (std::size_t d = 0; d < kDigits; ++d) {
      budget.histograms[d] += budget.histograms[w * kDigits + d];
    }
  }
}

// The keys whose bits from `shift` up equal `prefix`, with their tie blocks, into
// `candidates` (in an order that depends on the threads; only the set counts). There are
// exactly as many as the histogram said, so they fit.
std::size_t collectCandidates(const KeepCall& call, unsigned shift, std::uint64_t prefix,
                              KeepWorkspace& workspace, std::size_t blocks) {
  KeepCandidate* const candidates = workspace.candidates.data();
  std::atomic<std::size_t> filled{0};
  parallelFor(blocks, workspace.workers, 1,
              [&](std::size_t slot, std::size_t first, std::size_t last) {
                KeepCandidate* const stage =
                    workspace.staging.data() + slot * KeepWorkspace::kStagedCandidates;
                std::size_t staged = 0;
                const auto flush = [&] {
                  const std::size_t at = filled.fetch_add(staged, std::memory_order_relaxed);
                  std::copy(stage, stage + staged, candidates + at);
                  staged = 0;
                };
                for (std::size_t b = first; b < last; ++b) {
                  forEachRankedKey(call, call.N * b / blocks, call.N * (b + 1) / blocks,
                                   [&](std::uint64_t key) {
                                     if ((key >> shift) == prefix) {
                                       stage[staged++] = KeepCandidate{key, b};
                                       if (staged == KeepWorkspace::kStagedCandidates) {
                                         flush();
                                       }
                                     }
                                   });
                }
                flush();
              });
  return filled.load();
}

}  // namespace

void keepLargestOverall(const KeepCall& call, const Outputs& out, KeepWorkspace& workspace) {
  Budget budget{&call, workspace.counts.data(), workspace.workers};
  // Ties at the threshold are counted per fixed block of patches; each block then keeps
  // those of them that come before the budget runs out, in patch order.
  const std::size_t blocks =
      std::min(call.N, workspace.workers * KeepWorkspace::kTieBlocksPerWorker);
  std::size_t* const tiesBefore = workspace.counts.data() + workspace.workers * kDigits;
  std::fill(tiesBefore, tiesBefore + blocks + 1, std::size_t{0});
  // The key of the B-th largest, digit by digit from the top; `wanted` is how many of the
  // keys sharing the prefix so far are still to be kept.
  std::uint64_t prefix = 0;
  std::size_t wanted = call.count;
  std::size_t rankedCount = 0;
  bool tiesCounted = false;
  for (unsigned shift = kKeyBits - kDigitBits;; shift -= kDigitBits) {
    countDigits(budget, shift, prefix);
    if (callStopped()) {
      return;  // the counts are partial
    }
    if (shift == kKeyBits - kDigitBits) {
      for (std::size_t d = 0; d < kDigits; ++d) {
        rankedCount += budget.histograms[d];
      }
      if (wanted >= rankedCount || wanted == 0) {
        break;
      }
    }
    std::size_t d = kDigits;
    while (d > 0 && budget.histograms[d - 1] < wanted) {
      wanted -= budget.histograms[d - 1];
      --d;
    }
    prefix = (prefix << kDigitBits) | (d - 1);
    if (budget.histograms[d - 1] <= workspace.capacity) {
      // Few enough left: rank them in memory instead of reading the coefficients again.
      const std::size_t n = collectCandidates(call, shift, prefix, workspace, blocks);
      if (callStopped()) {
        return;  // fewer candidates than counted
      }
      KeepCandidate* const first = workspace.candidates.data();
      const auto larger = [](const KeepCandidate& a, const KeepCandidate& b) {
        return a.key > b.key;
      };
      std::nth_element(first, first + (wanted - 1), first + n, larger);
      prefix = first[wanted - 1].key;
      for (std::size_t r = 0; r < n; ++r) {
        wanted -= first[r].key > prefix ? 1 : 0;
        tiesBefore[first[r].block + 1] += first[r].key == prefix ? 1 : 0;
      }
      tiesCounted = true;
      break;
    }
    if (shift == 0) {
      break;
    }
  }
  if (call.count >= rankedCount || call.count == 0) {  // all of the rule, or nothing of it
    KeepCall all = call;
    all.rule = KeepRule::kHardThreshold;
    all.threshold = call.count == 0 ? std::numeric_limits<double>::infinity() : -1.0;
    parallelFor(call.N, workspace.workers, 1,
                [&](std::size_t, std::size_t first, std::size_t last) {
                  thresholdPatches(all, out, first, last);
                });
    return;
  }
  const std::uint64_t threshold = prefix;
  const auto blockBegin = [&](std::size_t b) { return call.N * b / blocks; };
  if (!tiesCounted) {
    parallelFor(blocks, workspace.workers, 1,
                [&](std::size_t, std::size_t first, std::size_t last) {
                  for (std::size_t b = first; b < last; ++b) {
                    std::size_t ties = 0;
                    forEachRankedKey(call, blockBegin(b), blockBegin(b + 1),
                                     [&](std::uint64_t key) { ties += key == threshold ? 1 : 0; });
                    tiesBefore[b + 1] = ties;
                  }
                });
  }
  if (callStopped()) {
    return;
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    tiesBefore[b + 1] += tiesBefore[b];
  }
  parallelFor(blocks, workspace.workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      std::size_t ties = wanted > tiesBefore[b] ? wanted - tiesBefore[b] : 0;
      for (std::size_t i = blockBegin(b); i < blockBegin(b + 1); ++i) {
        if (keepAbove(call, out, i, threshold) > 0 && ties > 0) {
          keepTies(call, out, i, threshold, ties);
        }
      }
    }
  });
}

}  // namespace brivel::keeping
