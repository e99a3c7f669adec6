// SPDX-License-Identifier: BSD-3-Clause
// Hard and soft thresholds and Wiener shrinkage: one pass over the coefficients.
#include <algorithm>
#include <cmath>

#include "core/keep/keep.hpp"
#include "core/keep/keep_rules.hpp"

namespace brivel::keeping {

void thresholdPatches(const KeepCall& call, const Outputs& out, std::size_t first,
                      std::size_t last) {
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
      if (!c.ranked(at, j)) {
        out.keep(call, at);
        continue;
      }
      // |c| > t compared as size > t / 2^exponent: the division by a power of two is exact
      // or, where it underflows, far below a size of at least 0.5.
      const ScaledSize size = complexSize(call.re[at], call.im[at]);
      const double scaledT = size.exponent == 0 ? t : std::ldexp(t, -size.exponent);
      if (!(size.size > scaledT)) {
        out.drop(at);
      } else if (!soft || std::isinf(size.size)) {  // (|c| - t) / |c| is 1 for |c| infinite
        out.keep(call, at);
      } else {
        const double factor = (size.size - scaledT) / size.size;
        out.re[at] = call.re[at] * factor;
        out.im[at] = call.im[at] * factor;
      }
    }
  }
}

void wienerPatches(const KeepCall& call, const Outputs& out, std::size_t first, std::size_t last) {
  const std::size_t M = call.M;
  for (std::size_t i = first; i < last; ++i) {
    if (call.im == nullptr) {
      wienerPatch(call.re + i * M, call.guide + i * M, M, call.exempt, call.threshold,
                  out.re + i * M);
      continue;
    }
    for (std::size_t j = 0; j < M; ++j) {
      const std::size_t at = i * M + j;
      if (j < call.exempt) {
        out.keep(call, at);
        continue;
      }
      const double gain = wienerGain(call.guide[at], call.threshold);
      out.re[at] = shrunkBy(call.re[at], gain);
      out.im[at] = shrunkBy(call.im[at], gain);
    }
  }
}

}  // namespace brivel::keeping

namespace brivel {

double wienerPatch(const double* in, const double* guide, std::size_t M, std::size_t exempt,
                   double s, double* out) {
  return shrinkPatch(
      in, M, exempt, [guide, s](std::size_t j) { return wienerGain(guide[j], s); }, out);
}

}  // namespace brivel
