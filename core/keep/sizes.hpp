// SPDX-License-Identifier: BSD-3-Clause
// The size of a coefficient, |c|, compared without overflow or underflow.
//
// Real data is ranked by |x| itself. Complex data is ranked by re^2 + im^2, which orders as
// |c| does; where that sum is a normal double it is used as it is, and otherwise (parts
// beyond 1e154 or below 1e-154 or so, whose squares overflow or underflow) it is computed
// on the parts scaled by a power of two, with the exponent kept apart. Both give a key: an
// unsigned integer that orders as the sizes do, equal keys for equal sums.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/base/platform.hpp"

namespace brivel {

// The key of a real coefficient (not NaN): the bits of |x|, which order as |x| does.
inline std::uint64_t realSizeKey(double x) {
  const double size = std::fabs(x);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &size, sizeof bits);
  return bits;
}

// The inverse of realSizeKey: the size a real key stands for.
inline double sizeOfRealKey(std::uint64_t key) {
  double size = 0.0;
  std::memcpy(&size, &key, sizeof size);
  return size;
}

// Keys of complex coefficients place the exponent of re^2 + im^2 (about -2148 to 2048)
// above its 52 fraction bits, offset so that every sum from the smallest normal double up
// keeps its full precision; sums below that (both parts subnormal) keep fewer bits, and an
// infinite part gets the top key.
inline constexpr std::uint64_t kComplexKeyOffset = std::uint64_t{1023} << 52;
inline constexpr std::uint64_t kInfiniteComplexKey = std::uint64_t{4095} << 52;

// Whether re^2 + im^2, as computed, is a normal double: then it is the sum's own value, and
// otherwise it overflowed or underflowed (or a part is infinite).
inline bool isNormalSum(double size2) {
  return size2 >= std::numeric_limits<double>::min() && size2 <= std::numeric_limits<double>::max();
}

// The key of a complex coefficient whose sum of squares is not a normal double.
std::uint64_t scaledComplexSizeKey(double re, double im);

// The key of a complex coefficient (neither part NaN).
inline std::uint64_t complexSizeKey(double re, double im) {
  const double size2 = re * re + im * im;
  if (isNormalSum(size2)) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &size2, sizeof bits);
    return bits + kComplexKeyOffset;
  }
  return scaledComplexSizeKey(re, im);
}

// |c| = size * 2^exponent, for thresholds: exponent 0 and size = sqrt(re^2 + im^2) where
// that sum is a normal double (or zero for c = 0), the parts scaled otherwise; size is +Inf
// when a part is infinite.
struct ScaledSize {
  double size;
  int exponent;
};

ScaledSize scaledComplexSize(double re, double im);

inline ScaledSize complexSize(double re, double im) {
  const double size2 = re * re + im * im;
  if (isNormalSum(size2) || (re == 0.0 && im == 0.0)) {
    return ScaledSize{std::sqrt(size2), 0};
  }
  return scaledComplexSize(re, im);
}

}  // namespace brivel
