// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/portable_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brivel {
namespace {

TEST(PortableMath, CosinesOfRationalAnglesAreWithinAFewUnitsOfTheLibrarysAndExactAtQuarters) {
  const double pi = std::acos(-1.0);
  for (long long d = 1; d <= 200; ++d) {
    for (long long n = 0; n <= d; ++n) {
      // The library's own argument pi * n / d is rounded, so allow a few units either side.
      const double expected = std::cos(pi * static_cast<double>(n) / static_cast<double>(d));
      EXPECT_NEAR(portableCosPi(n, d), expected, 4.5e-16) << n << "/" << d;
    }
    for (long long n = -4 * d; n <= 4 * d; ++n) {
      EXPECT_EQ(portableCosPi(-n, d), portableCosPi(n, d));
      EXPECT_EQ(portableCosPi(n + 2 * d, d), portableCosPi(n, d));
      EXPECT_EQ(portableSinPi(n, d), portableCosPi(d - 2 * n, 2 * d));
    }
    // Multiples of a quarter turn are exact.
    EXPECT_EQ(portableCosPi(0, d), 1.0);
    EXPECT_EQ(portableCosPi(d, d), -1.0);
    EXPECT_EQ(portableCosPi(d, 2 * d), 0.0);
    EXPECT_EQ(portableCosPi(3 * d, 2 * d), 0.0);
  }
}

}  // namespace
}  // namespace brivel
