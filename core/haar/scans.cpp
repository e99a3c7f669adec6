// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/scans.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/portable_math.hpp"
#include "core/memory/scratch.hpp"

namespace brivel {
namespace {

// Builds each direction's table column by sorting the patch's pixels, first by the digital line
// they fall on and then by their position along it. One key array serves all angles in turn,
// refilled and sorted again for each.
struct Key {
  double line;
  double along;
  std::size_t pixel;
};

}  // namespace

bool builtinScans(std::size_t h, std::size_t w, std::size_t count, double* table) {
  const std::size_t M = h * w;
  ScratchArray<Key> scratch;
  if (!scratch.allocateUnfilled(M)) {
    return false;
  }
  Key* const keys = scratch.data();
  for (std::size_t d = 0; d < count; ++d) {
    const auto n = static_cast<long long>(d);
    const auto of = static_cast<long long>(count);
    const double cosT = portableCosPi(n, of);
    const double sinT = portableSinPi(n, of);
    const bool flipped = 2 * d >= count;  // from 90 degrees on, the columns left to right
    // Scales the line distance so that one pixel step along x or y, whichever crosses the lines
    // faster, moves exactly one line. At 45 degrees, across / normal comes to y - x.
    const double normal = std::max(std::fabs(cosT), std::fabs(sinT));
    for (std::size_t i = 0; i < M; ++i) {
      // Pixel (r, c), counted from 1, at x = c, y = r.
      const std::size_t column = i / h;
      const std::size_t row = i % h;
      const auto x = static_cast<double>(column + 1);
      const auto y = static_cast<double>(row + 1);
      const double along = x * cosT + y * sinT;
      double across = -x * sinT + y * cosT;
      if (flipped) {
        across = -across;
      }
      // Rounding along to a millionth hides floating-point noise, so positions meant to be equal
      // compare equal.
      keys[i] = Key{std::round(across / normal), std::round(along * 1e6), i};
    }
    std::sort(keys, keys + M, [](const Key& a, const Key& b) {
      if (a.line != b.line) {
        return a.line < b.line;
      }
      if (a.along != b.along) {
        return a.along < b.along;
      }
      // Pixel numbers are distinct, so the order is total and the unstable std::sort has only one
      // possible result.
      return a.pixel < b.pixel;
    });
    for (std::size_t j = 0; j < M; ++j) {
      table[d * M + j] = static_cast<double>(keys[j].pixel + 1);
    }
  }
  return true;
}

}  // namespace brivel
