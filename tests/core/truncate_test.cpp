// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/truncate.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace brivel {
namespace {

// Runs a table of doubles through truncateToInt and compares each result exactly. Fractions drop
// toward zero, so -2.9 gives -2 and -0.5 gives 0. Values beyond int's range, infinities included,
// stop at INT_MIN or INT_MAX, and NaN gives 0. The neighbours 2147483646.9 and 2147483647.5 test
// both sides of the upper limit.
TEST(TruncateToInt, TruncatesTowardZeroAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int expected;
  };
  const Case cases[] = {{2.9, 2},
                        {-2.9, -2},
                        {0.0, 0},
                        {-0.5, 0},
                        {1e300, INT_MAX},
                        {-1e300, INT_MIN},
                        {inf, INT_MAX},
                        {-inf, INT_MIN},
                        {2147483647.5, INT_MAX},
                        {-2147483648.0, INT_MIN},
                        {2147483646.9, 2147483646},
                        {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(truncateToInt(c.value), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace brivel
