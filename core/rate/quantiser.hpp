// SPDX-License-Identifier: BSD-3-Clause
// A uniform quantiser with a rounding offset and a reconstruction offset.
//
//   q  = sign(c) * (floor(x) + [x - floor(x) >= 1 - rounding]),   x = |c| / step
//   c' = sign(q) * (|q| + offset) * step                           (0 where q = 0)
//
// rounding = 1/2 is plain rounding, halves away from zero (what round(c / step) gives);
// below 1/2 it widens the zero bin (a dead zone) and every bin's lower edge alike. offset
// moves the reconstruction inside the bin: 0 is the bin's integer, below 0 toward zero, where
// most of a bin's coefficients lie. x is the double quotient and x - floor(x) is exact, so a
// tie (x exactly on a bin's edge) goes up, the same on every machine.
#pragma once

#include <cmath>
#include <cstddef>

namespace brivel {

// |c| / step must stay below this (2^53): every q is then an integer a double holds exactly.
inline constexpr double kQuantisedLimit = 9007199254740992.0;

// A bin's edge above its integer, 1 - rounding, as the quantiser compares it.
inline double roundingEdge(double rounding) { return 1.0 - rounding; }

// q for one coefficient (|c| / step below kQuantisedLimit); `edge` is roundingEdge(rounding).
inline double quantiseValue(double c, double step, double edge) {
  const double x = std::fabs(c) / step;
  const double whole = std::floor(x);
  const double q = x - whole >= edge ? whole + 1.0 : whole;
  return c < 0.0 ? -q : q;
}

// c' for one quantised value.
inline double dequantiseValue(double q, double step, double offset) {
  if (q == 0.0) {
    return 0.0;
  }
  const double size = (std::fabs(q) + offset) * step;
  return q < 0.0 ? -size : size;
}

// Over count values; `out` may be `values`.
void quantiseValues(const double* values, std::size_t count, double step, double rounding,
                    double* out);
void dequantiseValues(const double* values, std::size_t count, double step, double offset,
                      double* out);

}  // namespace brivel
