// SPDX-License-Identifier: BSD-3-Clause
// How many patches the lane kernels work on at once: one a vector lane, a row of kLanes
// values of one pixel (or coefficient) of each.
#pragma once

#include <cstddef>

namespace brivel {

inline constexpr std::size_t kLanes = 8;

}  // namespace brivel
