// SPDX-License-Identifier: BSD-3-Clause
#include "core/keep/sizes.hpp"

#include <algorithm>

namespace brivel {
namespace {

// The parts divided by 2^exponent, exponent that of the larger part, so that the larger
// lies in [0.5, 1) and neither square overflows (the smaller may underflow: it is then
// below the larger's last bit). Exact for the larger part.
struct ScaledParts {
  double re;
  double im;
  int exponent;
};

ScaledParts scaleParts(double re, double im) {
  int exponent = 0;
  std::frexp(std::max(std::fabs(re), std::fabs(im)), &exponent);
  return ScaledParts{std::ldexp(re, -exponent), std::ldexp(im, -exponent), exponent};
}

}  // namespace

std::uint64_t scaledComplexSizeKey(double re, double im) {
  if (std::isinf(re) || std::isinf(im)) {
    return kInfiniteComplexKey;
  }
  if (re == 0.0 && im == 0.0) {
    return 0;
  }
  const ScaledParts parts = scaleParts(re, im);
  const double size2 = parts.re * parts.re + parts.im * parts.im;  // in [0.25, 2)
  int exponent = 0;
  const double mantissa = std::frexp(size2, &exponent);  // size2 = mantissa * 2^exponent
  std::uint64_t bits = 0;
  std::memcpy(&bits, &mantissa, sizeof bits);
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  const std::uint64_t fraction = bits & kFraction;
  // re^2 + im^2 = 1.fraction * 2^(exponent - 1 + 2 * parts.exponent); biased as in
  // complexSizeKey, where a normal sum's exponent field gains 1023.
  const long biased = static_cast<long>(exponent) - 1 + 2L * parts.exponent + 2046;
  if (biased >= 1) {
    return (static_cast<std::uint64_t>(biased) << 52) | fraction;
  }
  // Below the keys' normal range: fewer bits, as a subnormal double has, but above zero.
  const std::uint64_t significand = fraction | (kFraction + 1);
  const long shift = 1 - biased;
  const std::uint64_t key = shift < 64 ? significand >> shift : 0;
  return std::max<std::uint64_t>(key, 1);
}

ScaledSize scaledComplexSize(double re, double im) {
  if (std::isinf(re) || std::isinf(im)) {
    return ScaledSize{std::numeric_limits<double>::infinity(), 0};
  }
  const ScaledParts parts = scaleParts(re, im);
  return ScaledSize{std::sqrt(parts.re * parts.re + parts.im * parts.im), parts.exponent};
}

}  // namespace brivel
