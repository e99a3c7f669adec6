// SPDX-License-Identifier: BSD-3-Clause
// Prints seeded random vectors of length 2^J and their haarForward coefficients, one case
// per line: "n level x... | coefficients...", with every double in round-trip precision.
#include <cstdio>
#include <random>
#include <vector>

#include "core/haar/haar.hpp"

int main() {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int J = 1; J <= 9; ++J) {
    const std::size_t n = std::size_t{1} << J;
    for (int level = 1; level <= J; ++level) {
      std::vector<double> x(n);
      for (double& v : x) v = value(rng);
      std::vector<double> c = x;
      brivel::haarForward(c.data(), n, level);
      std::printf("%zu %d", n, level);
      for (double v : x) std::printf(" %.17g", v);
      std::printf(" |");
      for (double v : c) std::printf(" %.17g", v);
      std::printf("\n");
    }
  }
  return 0;
}
