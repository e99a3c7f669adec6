// SPDX-License-Identifier: BSD-3-Clause
// Keeping and thresholding coefficients: the K largest of every patch, the B largest of a
// whole call, or every coefficient above a threshold (hard), shrunk towards zero by it (soft).
//
// A coefficient's size is its magnitude: |c| for real data, sqrt(re^2 + im^2) for complex
// data, compared without overflow or underflow at any size (core/keep/sizes.hpp). Rules, whatever
// the data:
// - The first `exempt` coefficients of every patch (the coarsest approximations, say) are
//   kept as they are and take no part: they count toward no K and no budget.
// - A NaN coefficient is kept as it is, and ranks above every number: a NaN is never hidden
//   by being dropped.
// - Ties: among coefficients of equal size, those earlier in the patch (for the budget:
//   earlier patches first, then earlier in the patch) are kept first, so exactly K (or B)
//   are kept whenever there are that many.
// - K or B beyond the coefficients there are keeps them all; 0 keeps none.
// - Hard threshold t: kept when |c| > t, else 0. Soft: 0 when |c| <= t, else c shrunk by t
//   towards 0 (c - t or c + t for real c; c * ((|c| - t) / |c|) for complex c). A threshold
//   of +Inf drops every number.
// - Wiener shrinkage with noise sigma s, by a guide's real coefficients g at the same places:
//   c times the gain g^2 / (g^2 + s^2), taken as 1 / (1 + (s / |g|)^2) so that no square
//   overflows (wienerGain), both parts of a complex c alike; the gain is 1 for s = 0, 0 for
//   g = 0 < s, and a gain of 0 drops even an infinite c. The guide holds no NaN (checked).
// Dropped coefficients become +0. The work is split over threads; results do not depend on
// the thread count.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/keep/workspace.hpp"

namespace brivel {

// Wiener's gain of a coefficient whose guide is g, with noise sigma s >= 0 (see above).
inline double wienerGain(double g, double s) {
  if (s == 0.0) {
    return 1.0;
  }
  const double ratio = s / std::fabs(g);
  return 1.0 / (1.0 + ratio * ratio);
}

// c shrunk by a Wiener gain: c * gain, a coefficient shrunk to nothing +0 (an infinite one too,
// where the product is NaN).
inline double shrunkBy(double c, double gain) {
  return gain == 0.0 && std::isinf(c) ? 0.0 : c * gain + 0.0;
}

// The weight of a patch in weighted pasting: the inverse of what is left of it, at least 1:
// its coefficients that are not zero (for the thresholds and counts), or its gains' squared
// sum (Wiener, exempt coefficients' gains 1, summed in order).
inline double keptWeight(const double* kept, std::size_t M) {
  std::size_t left = 0;
  for (std::size_t j = 0; j < M; ++j) {
    left += kept[j] != 0.0 ? 1 : 0;
  }
  return 1.0 / static_cast<double>(left > 0 ? left : 1);
}

// What a per-patch rule (the K largest, or a threshold) keeps of one real patch `in` of
// `rule.M` values, written to `out`; `keys` holds rule.M values of scratch. rule.N, re, im
// and guide are not read.
void keepPatch(const KeepCall& rule, const double* in, double* out, std::uint64_t* keys);

// Shrinks one real patch `in` of M values by gainOf(j), the first `exempt` left as they are
// (gain 1); gives the patch's weight in weighted pasting, 1 / max(1, the gains' squared sum).
template <typename GainOf>
inline double shrinkPatch(const double* in, std::size_t M, std::size_t exempt, GainOf gainOf,
                          double* out) {
  double squares = 0.0;
  for (std::size_t j = 0; j < exempt; ++j) {
    out[j] = in[j];
    squares += 1.0;
  }
  for (std::size_t j = exempt; j < M; ++j) {
    const double gain = gainOf(j);
    out[j] = shrunkBy(in[j], gain);
    squares += gain * gain;
  }
  return 1.0 / (squares > 1.0 ? squares : 1.0);
}

// Wiener shrinkage of one real patch by the guide's coefficients `guide`, noise sigma s, as
// shrinkPatch; and by gains already worked out from them (`gains`, from `exempt` on).
double wienerPatch(const double* in, const double* guide, std::size_t M, std::size_t exempt,
                   double s, double* out);
inline double shrinkByGains(const double* in, const double* gains, std::size_t M,
                            std::size_t exempt, double* out) {
  return shrinkPatch(
      in, M, exempt, [gains](std::size_t j) { return gains[j]; }, out);
}

// Writes what the rule keeps of every coefficient to outRe (and outIm for complex data),
// M-by-N like the input; the outputs must not overlap the inputs.
void keepCoefficients(const KeepCall& call, double* outRe, double* outIm, KeepWorkspace& workspace);

}  // namespace brivel
