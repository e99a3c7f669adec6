// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/haar.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/haar/haar_kernels.hpp"

namespace brivel {

using kernels::analysisPass;
using kernels::synthesisPass;

// Runs Haar analysis and synthesis on a CPU variant that the caller can name. Each kernel struct
// wraps one transform in a static run, and the public functions pass that struct and its arguments
// to runOnVariant. The in-place pair turns level into a pass count before this hand-over, while
// the out-of-place pair receives the count from its caller.
std::size_t haarPassCount(std::size_t n, int level) {
  const double stop = static_cast<double>(n) / std::pow(2.0, static_cast<double>(level));
  // The negated test sends a level of 0 or less, and n = 0, straight to no passes.
  if (!(static_cast<double>(n) > stop)) {
    return 0;
  }
  std::size_t passes = 0;
  std::size_t len = n;
  // For n = 6 and level 2, stop is 1.5: len 3 is above it and len 1 is not, so there are 2 passes.
  do {
    len /= 2;
    ++passes;
  } while (static_cast<double>(len) > stop);
  return passes;
}

namespace {

// The kernels of every CPU variant (core/base/cpu_variant.hpp).
struct InPlaceAnalysis {
  // The variant parameter is unnamed because the body does not depend on it; it gives each variant
  // an instantiation of its own.
  template <CpuVariant>
  static BRIVEL_INLINE void run(double* x, std::size_t n, std::size_t passes, double* scratch) {
    for (std::size_t p = 0; p < passes; ++p) {
      const std::size_t len = n >> p;
      const std::size_t half = len / 2;
      // Approximations go to the front of scratch and details behind them, so the next pass, on n
      // >> (p + 1) values, takes just the approximations.
      analysisPass(x, len, scratch, scratch + half);
      std::memcpy(x, scratch, 2 * half * sizeof(double));
    }
  }
};

struct InPlaceSynthesis {
  template <CpuVariant>
  static BRIVEL_INLINE void run(double* x, std::size_t n, std::size_t passes, double* scratch) {
    // p runs from passes down to 1, not to 0, because it is unsigned and a test for p >= 0 would
    // hold forever.
    for (std::size_t p = passes; p > 0; --p) {
      const std::size_t len = n >> (p - 1);
      const std::size_t half = len / 2;
      synthesisPass(x, x + half, len, scratch);
      std::memcpy(x, scratch, 2 * half * sizeof(double));
    }
  }
};

struct Analysis {
  template <CpuVariant>
  static BRIVEL_INLINE void run(double* x, std::size_t n, std::size_t passes, double* out,
                                double* scratch) {
    kernels::analyse(x, n, passes, out, scratch);
  }
};

struct Synthesis {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const double* coefficients, std::size_t n, std::size_t passes,
                                double* out, double* scratch) {
    kernels::synthesise(coefficients, n, passes, out, scratch);
  }
};

}  // namespace

void haarForward(double* x, std::size_t n, int level, double* scratch, CpuVariant variant) {
  runOnVariant<InPlaceAnalysis>(variant, x, n, haarPassCount(n, level), scratch);
}

void haarInverse(double* x, std::size_t n, int level, double* scratch, CpuVariant variant) {
  runOnVariant<InPlaceSynthesis>(variant, x, n, haarPassCount(n, level), scratch);
}

void haarForward(double* x, std::size_t n, int level) {
  // n doubles are enough, as the widest pass writes 2 * (n / 2) values.
  std::vector<double> scratch(n);
  haarForward(x, n, level, scratch.data());
}

void haarInverse(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarInverse(x, n, level, scratch.data());
}

void haarAnalyse(double* x, std::size_t n, std::size_t passes, double* out, double* scratch,
                 CpuVariant variant) {
  runOnVariant<Analysis>(variant, x, n, passes, out, scratch);
}

void haarSynthesise(const double* coefficients, std::size_t n, std::size_t passes, double* out,
                    double* scratch, CpuVariant variant) {
  runOnVariant<Synthesis>(variant, coefficients, n, passes, out, scratch);
}

}  // namespace brivel
