// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/haar_kernels.hpp"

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

using kernels::analysisPass;
using kernels::synthesisPass;

// Runs the Haar transform as a chain of passes, each on the leading half of the run before it.
// haarPassCount decides how many from n and level; forward and inverse both ask it, so synthesis
// undoes the very passes that analysis made. The out-of-place functions take that count ready-made
// and leave all the work to the kernels.
std::size_t haarPassCount(std::size_t n, int level) {
  const double stop = static_cast<double>(n) / std::pow(2.0, static_cast<double>(level));
  if (!(static_cast<double>(n) > stop)) {
    return 0;
  }
  std::size_t passes = 0;
  std::size_t len = n;
  // For n = 8 and level 2, stop is 2: len goes to 4, then 2, giving 2 passes. As stop is never
  // negative, the loop ends at len 0 at the latest.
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
    // Only 2 * half values come back, so an odd run keeps its last one in x: for len 5, x[4] is
    // untouched.
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

BRIVEL_CPU_VARIANTS
void haarInverse(double* x, std::size_t n, int level, double* scratch) {
  for (std::size_t p = haarPassCount(n, level); p > 0; --p) {
    // Runs grow from the coarsest pass: with n = 8 and 3 passes, len is 2, 4, then 8.
    const std::size_t len = n >> (p - 1);
    const std::size_t half = len / 2;
    synthesisPass(x, x + half, len, scratch);
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

void haarForward(double* x, std::size_t n, int level) {
  // Allocates on every call, so a loop over many vectors is better served by the form that takes
  // scratch.
  std::vector<double> scratch(n);
  haarForward(x, n, level, scratch.data());
}

void haarInverse(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarInverse(x, n, level, scratch.data());
}

BRIVEL_CPU_VARIANTS
void haarAnalyse(double* x, std::size_t n, std::size_t passes, double* out, double* scratch) {
  kernels::analyse(x, n, passes, out, scratch);
}

BRIVEL_CPU_VARIANTS
void haarSynthesise(const double* coefficients, std::size_t n, std::size_t passes, double* out,
                    double* scratch) {
  kernels::synthesise(coefficients, n, passes, out, scratch);
}

BRIVEL_CPU_VARIANTS
void haarAnalyseGathered(const double* src, const std::size_t* index, std::size_t n,
                         std::size_t passes, double* out, double* scratch) {
  kernels::analyseGathered(src, index, n, passes, out, scratch);
}

}  // namespace brivel
