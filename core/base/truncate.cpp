// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/truncate.hpp"

#include <climits>
#include <cmath>
#include <limits>

#include "core/base/platform.hpp"

namespace brivel {

// Both conversions settle NaN and out-of-range values before they cast, because casting a double
// the integer type cannot hold is undefined.
int truncateToInt(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= static_cast<double>(INT_MAX)) {
    return INT_MAX;
  }
  if (value <= static_cast<double>(INT_MIN)) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

std::size_t countFrom(double value) {
  constexpr double kAll = 18446744073709549568.0;  // the largest double below 2^64
  // Returning the maximum here keeps 2^64 and +Inf away from the cast.
  return value >= kAll ? std::numeric_limits<std::size_t>::max()
                       : static_cast<std::size_t>(std::trunc(value));
}

}  // namespace brivel
