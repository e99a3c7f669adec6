// SPDX-License-Identifier: BSD-3-Clause
#include "core/truncate.hpp"

#include <climits>
#include <cmath>

#include "core/platform.hpp"

namespace brivel {

// Drops a double's fraction, so -2.7 gives -2, and clamps to int's limits; NaN gives 0.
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
  // This cast is undefined for NaN and out-of-range values, so the checks must come first.
  return static_cast<int>(value);
}

}  // namespace brivel
