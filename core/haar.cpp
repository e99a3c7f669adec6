#include "core/haar.hpp"

#include <cmath>
#include <cstring>
#include <vector>

namespace brivel {
namespace {

// Sums and differences are divided by sqrt(2), not multiplied by a stored reciprocal: the
// coefficients are those of plain double arithmetic in this order.
const double kRoot2 = std::sqrt(2.0);

// One analysis pass over x[0 .. len-1]: half approximations then half details.
void analysisPass(double* x, std::size_t len, double* scratch) {
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    scratch[i] = (x[2 * i] + x[2 * i + 1]) / kRoot2;
    scratch[half + i] = (x[2 * i] - x[2 * i + 1]) / kRoot2;
  }
  if (half > 0) {
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

// One synthesis pass: interleaves the approximations x[0 .. half-1] with the details
// x[half .. 2*half-1]; an odd run's last value stays in place.
void synthesisPass(double* x, std::size_t len, double* scratch) {
  const std::size_t half = len / 2;
  for (std::size_t i = 0; i < half; ++i) {
    scratch[2 * i] = (x[i] + x[half + i]) / kRoot2;
    scratch[2 * i + 1] = (x[i] - x[half + i]) / kRoot2;
  }
  if (half > 0) {
    std::memcpy(x, scratch, 2 * half * sizeof(double));
  }
}

}  // namespace

std::size_t haarPassCount(std::size_t n, int level) {
  const double stop = static_cast<double>(n) / std::pow(2.0, static_cast<double>(level));
  if (!(static_cast<double>(n) > stop)) {
    return 0;
  }
  std::size_t passes = 0;
  std::size_t len = n;
  do {
    len /= 2;
    ++passes;
  } while (static_cast<double>(len) > stop);
  return passes;
}

void haarForward(double* x, std::size_t n, int level, double* scratch) {
  const std::size_t passes = haarPassCount(n, level);
  for (std::size_t p = 0; p < passes; ++p) {
    analysisPass(x, n >> p, scratch);
  }
}

void haarInverse(double* x, std::size_t n, int level, double* scratch) {
  for (std::size_t p = haarPassCount(n, level); p > 0; --p) {
    synthesisPass(x, n >> (p - 1), scratch);
  }
}

void haarForward(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarForward(x, n, level, scratch.data());
}

void haarInverse(double* x, std::size_t n, int level) {
  std::vector<double> scratch(n);
  haarInverse(x, n, level, scratch.data());
}

}  // namespace brivel
