// SPDX-License-Identifier: BSD-3-Clause
// The bodies of the Haar kernels, always inlined: core/haar/haar.cpp builds the public kernels
// from them, and the transforms' per-patch loops build their own, each once per CPU variant
// (core/base/cpu_variant.hpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/base/cpu_variant.hpp"

namespace brivel::kernels {

// Sums and differences are divided by sqrt(2), not multiplied by a stored reciprocal: the
// coefficients are those of plain double arithmetic in this order.
inline const double kRoot2 = std::sqrt(2.0);

// One analysis pass over the run value(0) .. value(len-1): approx[i] and detail[i] from the
// pair 2i, 2i+1.
template <typename Value>
BRIVEL_INLINE void analysisPassOf(Value value, std::size_t len, double* BRIVEL_RESTRICT approx,
                                  double* BRIVEL_RESTRICT detail) {
  const double root2 = kRoot2;
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    const double first = value(2 * i);
    const double second = value(2 * i + 1);
    approx[i] = (first + second) / root2;
    detail[i] = (first - second) / root2;
  }
}

BRIVEL_INLINE void analysisPass(const double* BRIVEL_RESTRICT src, std::size_t len,
                                double* BRIVEL_RESTRICT approx, double* BRIVEL_RESTRICT detail) {
  analysisPassOf([src](std::size_t j) { return src[j]; }, len, approx, detail);
}

// One synthesis pass: out[2i], out[2i+1] from approx[i] and detail[i].
BRIVEL_INLINE void synthesisPass(const double* BRIVEL_RESTRICT approx,
                                 const double* BRIVEL_RESTRICT detail, std::size_t len,
                                 double* BRIVEL_RESTRICT out) {
  const double root2 = kRoot2;
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    out[2 * i] = (approx[i] + detail[i]) / root2;
    out[2 * i + 1] = (approx[i] - detail[i]) / root2;
  }
}

// See haarAnalyse in core/haar/haar.hpp.
BRIVEL_INLINE void analyse(double* x, std::size_t n, std::size_t passes, double* out,
                           double* scratch) {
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

// See haarSynthesise in core/haar/haar.hpp.
BRIVEL_INLINE void synthesise(const double* coefficients, std::size_t n, std::size_t passes,
                              double* out, double* scratch) {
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

}  // namespace brivel::kernels
