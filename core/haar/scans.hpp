// SPDX-License-Identifier: BSD-3-Clause
// The built-in direction tables: scans of an h-by-w patch along `count` angles, d * 180 / count
// degrees for d = 0 .. count-1, each reading the patch along parallel digital lines (line by
// line, and along each line in the angle's direction; d = 0 reads row by row). The helpers of
// both hosts make the same scans (brivel_direction_table, brivel.direction_table); these are
// made from the toolkit's own cosines, so that a stream naming them decodes alike everywhere.
#pragma once

#include <cstddef>

namespace brivel {

// table: M-by-count (M = h * w), column-major, one-based column-major pixel numbers. False
// when its scratch (M keys) cannot be had.
bool builtinScans(std::size_t h, std::size_t w, std::size_t count, double* table);

}  // namespace brivel
