// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/portable_math.hpp"

#include <cmath>

namespace brivel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// cos(u) and sin(u) for |u| <= pi / 4 from their Taylor series, Horner's rule, to u^26 and
// u^25 (the next terms are below 2^-80).
double cosSeries(double u) {
  const double u2 = u * u;
  double sum = 1.0;
  for (int k = 26; k >= 2; k -= 2) {
    sum = 1.0 - sum * u2 / static_cast<double>(k * (k - 1));
  }
  return sum;
}

double sinSeries(double u) {
  const double u2 = u * u;
  double sum = 1.0;
  for (int k = 25; k >= 3; k -= 2) {
    sum = 1.0 - sum * u2 / static_cast<double>(k * (k - 1));
  }
  return u * sum;
}

}  // namespace

double portableLog2(double x) {
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2)); log2(m) = 2 atanh(s) / ln 2, s = (m-1)/(m+1),
  // |s| < 0.172, from its series to s^23 (the next term is below 2^-60 of the sum).
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 1.0 / 23.0;
  for (int k = 21; k >= 1; k -= 2) {
    series = series * s2 + 1.0 / static_cast<double>(k);
  }
  constexpr double kTwoOverLn2 = 2.8853900817779268147;  // 2 / ln 2
  return static_cast<double>(e) + s * series * kTwoOverLn2;
}

double portableCosPi(long long numerator, long long denominator) {
  // The angle's eighth of the circle, in exact integers: numerator / denominator = t, taken
  // modulo 2, folded onto [0, 1] (cos is even), then onto [0, 1/2] (cos(pi - x) = -cos x),
  // then onto [0, 1/4] by cos(pi/2 - x) = sin x.
  const long long period = 2 * denominator;
  long long a = numerator % period;
  if (a < 0) {
    a += period;
  }
  if (a > denominator) {
    a = period - a;
  }
  double sign = 1.0;
  if (2 * a > denominator) {
    a = denominator - a;
    sign = -1.0;
  }
  // Now 0 <= a / denominator <= 1/2.
  if (4 * a > denominator) {
    const long long b = denominator - 2 * a;  // pi/2 - pi a/d = pi b / (2 d), b/(2d) < 1/4
    if (b == 0) {
      return 0.0;
    }
    return sign * sinSeries(kPi * static_cast<double>(b) / static_cast<double>(2 * denominator));
  }
  if (a == 0) {
    return sign;
  }
  return sign * cosSeries(kPi * static_cast<double>(a) / static_cast<double>(denominator));
}

double portableSinPi(long long numerator, long long denominator) {
  return portableCosPi(denominator - 2 * numerator, 2 * denominator);
}

}  // namespace brivel
