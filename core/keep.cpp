// SPDX-License-Identifier: BSD-3-Clause
#include "core/keep.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/keep_lanes.hpp"

namespace brivel {
namespace {

// A worker gets at least this many coefficients (about a tenth of a millisecond).
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// The overall budget's threshold is found 16 bits of the ranking key at a time.
constexpr unsigned kDigitBits = 16;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr unsigned kKeyBits = 64;

// Blocks of patches the budget's ties are counted in, per worker: a fixed split, so that
// which ties are kept does not depend on the thread count.
constexpr std::size_t kTieBlocksPerWorker = 4;

// Keys the budget collects at most to rank in memory (8 MB with their blocks), and what each
// thread gathers before it appends them.
constexpr std::size_t kCandidateCapacity = std::size_t{1} << 19;
constexpr std::size_t kStagedCandidates = 256;

// The squared magnitude of coefficient (i, j); NaN for a NaN coefficient.
struct Coefficients {
  const KeepCall* call;

  double squaredSize(std::size_t at) const {
    const double re = call->re[at];
    if (call->im == nullptr) {
      return re * re;
    }
    const double im = call->im[at];
    return re * re + im * im;
  }
  bool isNaN(std::size_t at) const {
    return std::isnan(call->re[at]) || (call->im != nullptr && std::isnan(call->im[at]));
  }
};

// Non-negative doubles order as their bit patterns do.
std::uint64_t rankKey(double squaredSize) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &squaredSize, sizeof bits);
  return bits;
}

struct Outputs {
  double* re;
  double* im;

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

// Whether coefficient j of a patch takes part in the ranking (neither exempt nor NaN).
bool ranked(const KeepCall& call, const Coefficients& c, std::size_t at, std::size_t j) {
  return j >= call.exempt && !c.isNaN(at);
}

// --- K largest of every patch: the K-th largest key by selection (no sort), then one pass.

// Up to this K the K largest are kept in a short sorted list, which most keys pass by after a
// single comparison; beyond it, nth_element.
constexpr std::size_t kListedK = 32;

// The K-th largest of keys[0 .. n-1] (K <= n) and how many keys equal to it are kept (those
// above it all are). `list` holds kListedK values; keys may be reordered.
void kthLargest(std::uint64_t* keys, std::size_t n, std::size_t K, std::uint64_t* list,
                std::uint64_t& threshold, std::size_t& ties) {
  const std::uint64_t* top = list;
  if (K <= kListedK) {
    std::size_t filled = 0;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint64_t key = keys[r];
      if (filled == K && key <= list[K - 1]) {
        continue;
      }
      std::size_t at = filled < K ? filled++ : K - 1;
      for (; at > 0 && list[at - 1] < key; --at) {
        list[at] = list[at - 1];
      }
      list[at] = key;
    }
  } else {
    std::nth_element(keys, keys + (K - 1), keys + n, std::greater<std::uint64_t>());
    top = keys;
  }
  threshold = top[K - 1];
  std::size_t above = 0;
  for (std::size_t r = 0; r + 1 < K; ++r) {
    above += top[r] > threshold ? 1 : 0;
  }
  ties = K - above;
}

void keepPerPatch(const KeepCall& call, const Outputs& out, std::size_t first, std::size_t last,
                  std::uint64_t* keys) {
  const Coefficients c{&call};
  const std::size_t M = call.M;
  std::uint64_t list[kListedK];
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t base = i * M;
    std::size_t n = 0;
    for (std::size_t j = call.exempt; j < M; ++j) {
      if (!c.isNaN(base + j)) {
        keys[n++] = rankKey(c.squaredSize(base + j));
      }
    }
    if (call.count >= n) {
      for (std::size_t j = 0; j < M; ++j) {
        out.keep(call, base + j);
      }
      continue;
    }
    std::uint64_t threshold = 0;
    std::size_t ties = 0;
    if (call.count > 0) {
      kthLargest(keys, n, call.count, list, threshold, ties);
    }
    for (std::size_t j = 0; j < M; ++j) {
      const std::size_t at = base + j;
      if (!ranked(call, c, at, j)) {
        out.keep(call, at);
        continue;
      }
      const std::uint64_t key = rankKey(c.squaredSize(at));
      if (call.count > 0 && (key > threshold || (key == threshold && ties > 0))) {
        ties -= key == threshold ? 1 : 0;
        out.keep(call, at);
      } else {
        out.drop(at);
      }
    }
  }
}

// --- Thresholds: one pass.

void threshold(const KeepCall& call, const Outputs& out, std::size_t first, std::size_t last) {
  const Coefficients c{&call};
  const std::size_t M = call.M;
  const double t = call.threshold;
  const bool soft = call.rule == KeepRule::kSoftThreshold;
  if (call.im == nullptr) {
    // Real data, in plain loops the compiler vectorises: a NaN fails every `<=`, so it is
    // kept as it is.
    for (std::size_t i = first; i < last; ++i) {
      const double* const in = call.re + i * M;
      double* const to = out.re + i * M;
      for (std::size_t j = 0; j < call.exempt; ++j) {  // a few: no library copy
        to[j] = in[j];
      }
      if (soft && !std::isinf(t)) {  // an infinite t drops every number, as a hard one does
        for (std::size_t j = call.exempt; j < M; ++j) {
          const double v = in[j];
          // max(|v| - t, 0) with v's sign is v - t or v + t to the bit (rounding is
          // symmetric), or a zero that + 0.0 makes +0; max keeps a NaN. No branch, so the
          // compiler keeps the loop in vectors.
          const double shrunk = std::max(std::fabs(v) - t, 0.0);
          to[j] = std::copysign(shrunk, v) + 0.0;
        }
      } else {
        for (std::size_t j = call.exempt; j < M; ++j) {
          const double v = in[j];
          to[j] = std::fabs(v) <= t ? 0.0 : v;
        }
      }
    }
    return;
  }
  for (std::size_t i = first; i < last; ++i) {
    for (std::size_t j = 0; j < M; ++j) {
      const std::size_t at = i * M + j;
      if (!ranked(call, c, at, j)) {
        out.keep(call, at);
        continue;
      }
      const double size = std::sqrt(c.squaredSize(at));
      if (!(size > t)) {
        out.drop(at);
      } else if (!soft || std::isinf(size)) {  // (|c| - t) / |c| is 1 for |c| infinite
        out.keep(call, at);
      } else {
        const double factor = (size - t) / size;
        out.re[at] = call.re[at] * factor;
        out.im[at] = call.im[at] * factor;
      }
    }
  }
}

// --- B largest overall: the B-th largest key, 16 bits at a time, by histograms, until the
// keys sharing the bits found so far are few enough to be collected and ranked in memory.

// The key of every ranked coefficient of patches [first, last) to `visit`; NaN (whose squared
// size is NaN too) is left out.
template <typename Visit>
void forEachRankedKey(const KeepCall& call, std::size_t first, std::size_t last,
                      const Visit& visit) {
  const Coefficients c{&call};
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t base = i * call.M;
    for (std::size_t j = call.exempt; j < call.M; ++j) {
      const double size2 = c.squaredSize(base + j);
      if (size2 == size2) {
        visit(rankKey(size2));
      }
    }
  }
}

// Patch i of the output: what is above t (squared) and NaN and the exempt coefficients; what
// is at t is dropped here. Returns how many are at t. Without a branch on the data.
std::size_t keepAbove(const KeepCall& call, const Outputs& out, std::size_t i, double t) {
  const std::size_t base = i * call.M;
  const double* const re = call.re + base;
  double* const toRe = out.re + base;
  for (std::size_t j = 0; j < call.exempt; ++j) {  // a few: no library copy
    toRe[j] = re[j];
  }
  std::size_t atT = 0;
  if (call.im == nullptr) {
    for (std::size_t j = call.exempt; j < call.M; ++j) {
      const double size2 = re[j] * re[j];
      toRe[j] = size2 <= t ? 0.0 : re[j];
      atT += size2 == t ? 1 : 0;
    }
    return atT;
  }
  const double* const im = call.im + base;
  double* const toIm = out.im + base;
  for (std::size_t j = 0; j < call.exempt; ++j) {
    toIm[j] = im[j];
  }
  for (std::size_t j = call.exempt; j < call.M; ++j) {
    const double size2 = re[j] * re[j] + im[j] * im[j];
    toRe[j] = size2 <= t ? 0.0 : re[j];
    toIm[j] = size2 <= t ? 0.0 : im[j];
    atT += size2 == t ? 1 : 0;
  }
  return atT;
}

// Keeps the first of patch i's coefficients at t while `ties` lasts.
void keepTies(const KeepCall& call, const Outputs& out, std::size_t i, double t,
              std::size_t& ties) {
  const Coefficients c{&call};
  for (std::size_t j = call.exempt; j < call.M && ties > 0; ++j) {
    const std::size_t at = i * call.M + j;
    if (c.squaredSize(at) == t) {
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
                KeepCandidate* const stage = workspace.staging.data() + slot * kStagedCandidates;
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
                                       if (staged == kStagedCandidates) {
                                         flush();
                                       }
                                     }
                                   });
                }
                flush();
              });
  return filled.load();
}

void keepOverall(const KeepCall& call, const Outputs& out, KeepWorkspace& workspace) {
  Budget budget{&call, workspace.counts.data(), workspace.workers};
  // Ties at the threshold are counted per fixed block of patches; each block then keeps
  // those of them that come before the budget runs out, in patch order.
  const std::size_t blocks = std::min(call.N, workspace.workers * kTieBlocksPerWorker);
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
  const bool all = call.count >= rankedCount;
  const bool none = call.count == 0;
  const std::uint64_t threshold = prefix;
  const auto blockBegin = [&](std::size_t b) { return call.N * b / blocks; };
  if (!tiesCounted && !all && !none) {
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
  for (std::size_t b = 0; b < blocks; ++b) {
    tiesBefore[b + 1] += tiesBefore[b];
  }
  // Squared sizes order as their keys do, and NaN fails every comparison: a coefficient
  // stays when !(size2 <= t), and ties are those with size2 == t.
  double t = 0.0;
  std::memcpy(&t, &threshold, sizeof t);
  t = all ? -1.0 : none ? std::numeric_limits<double>::infinity() : t;
  parallelFor(blocks, workspace.workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      std::size_t ties = wanted > tiesBefore[b] ? wanted - tiesBefore[b] : 0;
      for (std::size_t i = blockBegin(b); i < blockBegin(b + 1); ++i) {
        if (keepAbove(call, out, i, t) > 0 && ties > 0) {
          keepTies(call, out, i, t, ties);
        }
      }
    }
  });
}

}  // namespace

void keepPatch(const KeepCall& rule, const double* in, double* out, std::uint64_t* keys) {
  KeepCall patch = rule;
  patch.N = 1;
  patch.re = in;
  patch.im = nullptr;
  const Outputs to{out, nullptr};
  if (rule.rule == KeepRule::kLargestPerPatch) {
    keepPerPatch(patch, to, 0, 1, keys);
  } else {
    threshold(patch, to, 0, 1);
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
  if (call.rule == KeepRule::kLargestPerPatch) {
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
                      threshold(all, out, first, last);
                    });
        return;
      }
      double* const blocks = workspace.blocks.data();
      parallelFor(keepBlockCount(call.N), workspace.workers, 1,
                  [&](std::size_t worker, std::size_t first, std::size_t last) {
                    keepLargestOfBlocks(call, first, last, blocks + worker * workspace.perWorker,
                                        out.re, out.im, workspace.variant);
                  });
      return;
    }
    case KeepRule::kLargestOverall:
      keepOverall(call, out, workspace);
      return;
    case KeepRule::kHardThreshold:
    case KeepRule::kSoftThreshold:
      parallelFor(call.N, workspace.workers, 1,
                  [&](std::size_t, std::size_t first, std::size_t last) {
                    threshold(call, out, first, last);
                  });
      return;
  }
}

}  // namespace brivel
