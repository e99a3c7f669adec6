// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: haarForward then haarInverse over any length and level. The vector and the
// scratch are heap blocks of exactly n doubles, so any access outside them is reported; the
// round trip must return the input within a bound proportional to its norm.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "core/haar/haar.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brivel::fuzz::Bytes in(data, size);
  const std::size_t n = static_cast<std::size_t>(in.byte()) << 1 | in.below(2);  // 0 .. 511
  int level = 0;
  switch (in.below(4)) {
    case 0:
      level = static_cast<int>(in.below(12)) - 2;
      break;
    case 1:
      level = std::numeric_limits<int>::max() - static_cast<int>(in.below(3));
      break;
    case 2:
      level = std::numeric_limits<int>::min() + static_cast<int>(in.below(3));
      break;
    default: {
      unsigned bits = 0;
      for (int i = 0; i < 4; ++i) bits = bits << 8 | in.byte();
      level = static_cast<int>(bits);
    }
  }
  const std::unique_ptr<double[]> x(new double[n]);
  const std::unique_ptr<double[]> scratch(new double[n]);
  std::vector<double> original(n);
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Finite values small enough that no pair sum overflows.
    double v = in.rawDouble();
    if (!std::isfinite(v) || std::fabs(v) > 1e150) v = static_cast<double>(in.byte()) - 100.0;
    original[i] = x[i] = v;
    largest = std::fmax(largest, std::fabs(v));
  }
  brivel::haarForward(x.get(), n, level, scratch.get());
  brivel::haarInverse(x.get(), n, level, scratch.get());
  // Each pass moves every value by a few rounding errors of the vector's norm (at most
  // largest * sqrt(n)), or by a few of the smallest steps where values are subnormal.
  const double passes = static_cast<double>(brivel::haarPassCount(n, level));
  const double norm = largest * std::sqrt(static_cast<double>(n));
  const double bound =
      4.0 * (passes + 1.0) *
      (std::numeric_limits<double>::epsilon() * norm + std::numeric_limits<double>::denorm_min());
  for (std::size_t i = 0; i < n; ++i) {
    if (!(std::fabs(x[i] - original[i]) <= bound)) std::abort();
  }
  return 0;
}
