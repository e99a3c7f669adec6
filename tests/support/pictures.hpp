// SPDX-License-Identifier: BSD-3-Clause
// Pictures and tables of the tests of pictures: noisy pictures, and scan tables of random
// permutations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/grid/grid.hpp"
#include "support/module_call.hpp"

namespace brivel::testing {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::vector<double> randomPicture(std::size_t height, std::size_t width,
                                         std::mt19937_64& rng) {
  std::normal_distribution<double> value(100.0, 30.0);
  std::vector<double> picture(height * width);
  for (double& v : picture) v = value(rng);
  return picture;
}

// D scans of M pixels: the identity, then random permutations.
inline Array scanTable(std::size_t M, std::size_t D, std::mt19937_64& rng) {
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<std::ptrdiff_t>(d * M);
    std::iota(first, first + static_cast<std::ptrdiff_t>(M), 1.0);
    if (d > 0) std::shuffle(first, first + static_cast<std::ptrdiff_t>(M), rng);
  }
  return testhost::makeReal(M, D, table);
}

// A patch shape and its steps, in words.
inline std::string describe(const PatchShape& s) {
  return std::to_string(s.height) + "x" + std::to_string(s.width) + " patches, steps " +
         std::to_string(s.stepDown) + " and " + std::to_string(s.stepAcross);
}

}  // namespace brivel::testing
