// SPDX-License-Identifier: BSD-3-Clause
#include "core/keep.hpp"

#include <algorithm>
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
      std::copy(in, in + call.exempt, to);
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

// --- B largest overall: the B-th largest key, 16 bits at a time, by histograms.

struct Budget {
  const KeepCall* call;
  std::size_t* histograms;  // one of kDigits per worker
  std::size_t workers;
};

// Counts, per worker, the digits at `shift` of the keys whose bits above shift + kDigitBits
// equal `prefix` (all keys for the first digit).
void countDigits(const Budget& budget, unsigned shift, std::uint64_t prefix) {
  const KeepCall& call = *budget.call;
  const Coefficients c{&call};
  const unsigned above = shift + kDigitBits;
  std::fill(budget.histograms, budget.histograms + budget.workers * kDigits, std::size_t{0});
  parallelFor(call.N, budget.workers, 1,
              [&](std::size_t worker, std::size_t first, std::size_t last) {
                std::size_t* const histogram = budget.histograms + worker * kDigits;
                for (std::size_t i = first; i < last; ++i) {
                  for (std::size_t j = call.exempt; j < call.M; ++j) {
                    const std::size_t at = i * call.M + j;
                    if (c.isNaN(at)) {
                      continue;
                    }
                    const std::uint64_t key = rankKey(c.squaredSize(at));
                    if (above >= kKeyBits || (key >> above) == prefix) {
                      ++histogram[(key >> shift) & (kDigits - 1)];
                    }
                  }
                }
              });
  for (std::size_t w = 1; w < budget.workers; ++w) {
    for (std::size_t d = 0; d < kDigits; ++d) {
      budget.histograms[d] += budget.histograms[w * kDigits + d];
    }
  }
}

void keepOverall(const KeepCall& call, const Outputs& out, KeepWorkspace& workspace) {
  const Coefficients c{&call};
  Budget budget{&call, workspace.counts.data(), workspace.workers};
  // The key of the B-th largest, digit by digit from the top; `wanted` is how many of the
  // keys sharing the prefix so far are still to be kept.
  std::uint64_t prefix = 0;
  std::size_t wanted = call.count;
  std::size_t candidates = 0;
  for (unsigned shift = kKeyBits - kDigitBits;; shift -= kDigitBits) {
    countDigits(budget, shift, prefix);
    if (shift == kKeyBits - kDigitBits) {
      for (std::size_t d = 0; d < kDigits; ++d) {
        candidates += budget.histograms[d];
      }
      if (wanted >= candidates || wanted == 0) {
        break;
      }
    }
    std::size_t d = kDigits;
    while (d > 0 && budget.histograms[d - 1] < wanted) {
      wanted -= budget.histograms[d - 1];
      --d;
    }
    prefix = (prefix << kDigitBits) | (d - 1);
    if (shift == 0) {
      break;
    }
  }
  const bool all = call.count >= candidates;
  const bool none = call.count == 0;
  const std::uint64_t threshold = prefix;
  // Ties at the threshold: counted per fixed block of patches, then each block keeps those of
  // them that come before the budget runs out, in patch order.
  const std::size_t blocks = std::min(call.N, workspace.workers * kTieBlocksPerWorker);
  std::size_t* const tiesBefore = workspace.counts.data() + workspace.workers * kDigits;
  const auto blockBegin = [&](std::size_t b) { return call.N * b / blocks; };
  const auto isTie = [&](std::size_t at) {
    return !all && !none && rankKey(c.squaredSize(at)) == threshold;
  };
  parallelFor(blocks, workspace.workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      std::size_t ties = 0;
      for (std::size_t at = blockBegin(b) * call.M; at < blockBegin(b + 1) * call.M; ++at) {
        const std::size_t j = at % call.M;
        ties += ranked(call, c, at, j) && isTie(at) ? 1 : 0;
      }
      tiesBefore[b + 1] = ties;
    }
  });
  tiesBefore[0] = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    tiesBefore[b + 1] += tiesBefore[b];
  }
  parallelFor(blocks, workspace.workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      std::size_t ties = wanted > tiesBefore[b] ? wanted - tiesBefore[b] : 0;
      for (std::size_t at = blockBegin(b) * call.M; at < blockBegin(b + 1) * call.M; ++at) {
        const std::size_t j = at % call.M;
        if (!ranked(call, c, at, j) || all) {
          out.keep(call, at);
          continue;
        }
        const std::uint64_t key = rankKey(c.squaredSize(at));
        if (!none && (key > threshold || (key == threshold && ties > 0))) {
          ties -= key == threshold ? 1 : 0;
          out.keep(call, at);
        } else {
          out.drop(at);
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
  if (call.rule == KeepRule::kLargestOverall) {
    return multiplySizes(workers, kDigits, histogramCount) &&
           counts.allocate(histogramCount + workers * kTieBlocksPerWorker + 1);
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
