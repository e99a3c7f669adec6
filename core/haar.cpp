#include "core/haar.hpp"

#include <cmath>
#include <cstring>
#include <vector>

// Per-CPU variants of the hot loops, chosen when the module loads, where the toolchain and
// loader support it: a portable module still uses wide vector units. Vectorised division is
// exact and nothing is contracted (-ffp-contract=off), so every variant gives the same bits.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(BRIVEL_NO_TARGET_CLONES)
#define BRIVEL_CPU_VARIANTS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define BRIVEL_CPU_VARIANTS
#endif

namespace brivel {
namespace {

// Sums and differences are divided by sqrt(2), not multiplied by a stored reciprocal: the
// coefficients are those of plain double arithmetic in this order.
const double kRoot2 = std::sqrt(2.0);

// One analysis pass over the run value(0) .. value(len-1): approx[i] and detail[i] from the
// pair 2i, 2i+1.
template <typename Value>
inline void analysisPassOf(Value value, std::size_t len, double* __restrict approx,
                           double* __restrict detail) {
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    const double first = value(2 * i);
    const double second = value(2 * i + 1);
    approx[i] = (first + second) / kRoot2;
    detail[i] = (first - second) / kRoot2;
  }
}

inline void analysisPass(const double* __restrict src, std::size_t len, double* __restrict approx,
                         double* __restrict detail) {
  analysisPassOf([src](std::size_t j) { return src[j]; }, len, approx, detail);
}

// One synthesis pass: out[2i], out[2i+1] from approx[i] and detail[i].
inline void synthesisPass(const double* __restrict approx, const double* __restrict detail,
                          std::size_t len, double* __restrict out) {
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    out[2 * i] = (approx[i] + detail[i]) / kRoot2;
    out[2 * i + 1] = (approx[i] - detail[i]) / kRoot2;
  }
}

}  // namespace

std::size_t haarPassCount(std::size_t n, int level) {
  const double stop = static_cast<double>(n) / std::pow(2.0, static_cast<double>(level));
  if (!(static_cast<double>(n) > stop)) {
    return 0;
  }
  std::size_t passes = 0;
  std::size_t len = n;
  do {
    len /= 2;
    ++passes;
  } while (static_cast<double>(len) > stop);
  return passes;
}

BRIVEL_CPU_VARIANTS
void haarForward(double* x, std::size_t n, int level, double* scratch) {
  const std::size_t passes = haarPassCount(n, level);
  for (std::size_t p = 0; p < passes; ++p) {
    const std::size_t len = n >> p;
    const std::size_t half = len / 2;
    analysisPass(x, len, scratch, scratch + half);
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

BRIVEL_CPU_VARIANTS
void haarInverse(double* x, std::size_t n, int level, double* scratch) {
  for (std::size_t p = haarPassCount(n, level); p > 0; --p) {
    const std::size_t len = n >> (p - 1);
    const std::size_t half = len / 2;
    synthesisPass(x, x + half, len, scratch);
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

void haarForward(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarForward(x, n, level, scratch.data());
}

void haarInverse(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarInverse(x, n, level, scratch.data());
}

BRIVEL_CPU_VARIANTS
void haarAnalyse(double* x, std::size_t n, std::size_t passes, double* out, double* scratch) {
  // The approximation runs alternate between x and scratch; each pass's details and an odd
  // run's last value go straight to their final places in out.
  double* src = x;
  double* spare = scratch;
  for (std::size_t p = 0; p < passes; ++p) {
    const std::size_t len = n >> p;
    const std::size_t half = len / 2;
    analysisPass(src, len, spare, out + half);
    if (len % 2 != 0) {
      out[len - 1] = src[len - 1];
    }
    double* const next = spare;
    spare = src;
    src = next;
  }
  // The coarsest approximations: a handful of values, copied without a library call.
  const std::size_t rest = n >> passes;
  for (std::size_t j = 0; j < rest; ++j) {
    out[j] = src[j];
  }
}

BRIVEL_CPU_VARIANTS
void haarSynthesise(const double* coefficients, std::size_t n, std::size_t passes, double* out,
                    double* scratch) {
  if (passes == 0) {
    if (n > 0) {
      std::memcpy(out, coefficients, n * sizeof(double));
    }
    return;
  }
  // Pass p rebuilds the run of n >> p values from the approximations below it and the
  // details, which never change, read straight from the coefficients. Runs above the finest
  // alternate between the two halves of scratch; the finest goes to out.
  double* const buffers[2] = {scratch, scratch + n / 2};
  const double* approx = coefficients;
  for (std::size_t p = passes; p > 0; --p) {
    const std::size_t len = n >> (p - 1);
    const std::size_t half = len / 2;
    double* const dst = p == 1 ? out : buffers[p % 2];
    synthesisPass(approx, coefficients + half, len, dst);
    if (len % 2 != 0) {
      dst[len - 1] = coefficients[len - 1];
    }
    approx = dst;
  }
}

BRIVEL_CPU_VARIANTS
void haarAnalyseGathered(const double* src, const std::size_t* index, std::size_t n,
                         std::size_t passes, double* out, double* scratch) {
  if (passes == 0) {
    for (std::size_t j = 0; j < n; ++j) {
      out[j] = src[index[j]];
    }
    return;
  }
  // The first pass reads through the index; the rest is the transform of its approximation
  // run, which lands in out[0 .. n/2 - 1].
  const std::size_t half = n / 2;
  analysisPassOf([src, index](std::size_t j) { return src[index[j]]; }, n, scratch, out + half);
  if (n % 2 != 0) {
    out[n - 1] = src[index[n - 1]];
  }
  haarAnalyse(scratch, half, passes - 1, out, scratch + half);
}

}  // namespace brivel
