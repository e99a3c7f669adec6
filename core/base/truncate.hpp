// SPDX-License-Identifier: BSD-3-Clause
// Conversion of a host double that stands for a count or a level.
#pragma once

#include <cstddef>

namespace brivel {

// Truncates toward zero; values beyond the int range saturate to INT_MIN / INT_MAX, so +Inf
// asks for everything and -Inf for nothing. NaN has no int meaning: callers reject it first
// (it gives 0 here so that the function is total).
int truncateToInt(double value);

// A count that is not negative and not NaN (checked by the caller), truncated toward zero; from
// 2^64 on (and +Inf: all there are) the largest size_t.
std::size_t countFrom(double value);

}  // namespace brivel
