// SPDX-License-Identifier: BSD-3-Clause
// Block matching: every reference patch's nearest patches of its search window.
//
// The distance of two k-by-k patches is the sum of their squared differences, summed down
// each column of the patch, then across the columns (in that order, the same on every CPU and
// thread count). A reference keeps the nearest `capacity` patches within `limit`, nearest
// first, a tie going to the earlier offset of the window (row by row from its top left); the
// reference itself is not among them (it heads its group).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/cpu_variant.hpp"

namespace brivel {

// A plane of `stride` values a row, row by row.
struct MatchPlane {
  const double* values = nullptr;
  std::size_t stride = 0;
};

// The references of a tile: rows by columns of patch corners.
struct MatchReferences {
  const std::size_t* rows = nullptr;
  std::size_t rowCount = 0;
  const std::size_t* cols = nullptr;
  std::size_t colCount = 0;
};

// Every reference's matches, reference (r, c) at r * colCount + c: `capacity` slots each.
struct Matches {
  double* distance = nullptr;
  std::uint32_t* offset = nullptr;  // the window's offset, row by row from (-search, -search)
  std::uint32_t* count = nullptr;
  std::size_t capacity = 0;
};

// Doubles of scratch matchTile needs.
std::size_t matchScratchValues(const MatchReferences& refs, std::size_t patch);

void matchTile(const MatchPlane& plane, const MatchReferences& refs, std::size_t patch,
               std::size_t search, double limit, Matches& matches, double* scratch,
               CpuVariant variant);

}  // namespace brivel
