// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/block_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/portable_math.hpp"
#include "core/blocks/dct_kernels.hpp"
#include "core/blocks/haar2d_kernels.hpp"
#include "core/haar/haar.hpp"
#include "core/haar/haar_kernels.hpp"

namespace brivel::block_kernels {
namespace {

// Zigzag: by diagonal s = u + v; odd diagonals with u rising, even ones with u falling.
void zigzagOrder(std::size_t h, std::size_t w, std::size_t* order) {
  std::size_t k = 0;
  for (std::size_t s = 0; s + 1 < h + w; ++s) {
    const std::size_t uLow = s >= w ? s - w + 1 : 0;
    const std::size_t uHigh = std::min(s, h - 1);
    for (std::size_t i = 0; i <= uHigh - uLow; ++i) {
      const std::size_t u = s % 2 == 1 ? uLow + i : uHigh - i;
      order[k++] = u + (s - u) * h;
    }
  }
}

void dctBasis(std::size_t n, double* basis) {
  const double first = std::sqrt(1.0 / static_cast<double>(n));
  const double rest = std::sqrt(2.0 / static_cast<double>(n));
  const auto twiceN = 2 * static_cast<long long>(n);
  for (std::size_t u = 0; u < n; ++u) {
    for (std::size_t r = 0; r < n; ++r) {
      const auto angle = (2 * static_cast<long long>(r) + 1) * static_cast<long long>(u);
      basis[u * n + r] = (u == 0 ? first : rest) * portableCosPi(angle, twiceN);
    }
  }
}

// The 1-D Bior1.5 analysis of n values (a power of two) to `levels` levels as an n-by-n matrix,
// t[u * n + r] the weight of value r in coefficient u, coefficients as the 1-D Haar transform
// lays them out (the coarsest approximation, then the details coarse to fine). A pass over a
// run of L values gives a[i] = sum of lo[k] x[(2i + 5 - k) mod L] and d[i] the same with hi:
// the periodic filter bank of PyWavelets' "bior1.5" at its own scale (the low-pass sums to
// sqrt 2, the high-pass is Haar's).
void bior15Analysis(std::size_t n, std::size_t levels, double* t) {
  const double root2 = std::sqrt(2.0);
  const double taps[10] = {3, -3, -22, 22, 128, 128, 22, -22, -3, 3};
  double lo[10];
  for (std::size_t k = 0; k < 10; ++k) {
    lo[k] = taps[k] / (128.0 * root2);
  }
  std::vector<double> run(n);
  std::vector<double> next(n);
  for (std::size_t r = 0; r < n; ++r) {
    std::fill(run.begin(), run.end(), 0.0);
    run[r] = 1.0;
    std::size_t length = n;
    for (std::size_t pass = 0; pass < levels; ++pass) {
      const std::size_t half = length / 2;
      for (std::size_t i = 0; i < half; ++i) {
        double a = 0.0;
        for (std::size_t k = 0; k < 10; ++k) {
          a += lo[k] * run[(2 * i + 5 + 10 * length - k) % length];
        }
        // hi: -1/sqrt 2 at tap 4, 1/sqrt 2 at tap 5.
        const double d = (run[(2 * i) % length] - run[(2 * i + 1) % length]) / root2;
        next[i] = a;
        next[half + i] = d;
      }
      std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(length), run.begin());
      length = half;
    }
    for (std::size_t u = 0; u < n; ++u) {
      t[u * n + r] = run[u];
    }
  }
}

// The inverse of an n-by-n matrix by Gauss-Jordan elimination with partial pivoting (the
// analysis matrices are well conditioned): inverse[r * n + u].
void invert(const double* matrix, std::size_t n, double* inverse) {
  std::vector<double> a(matrix, matrix + n * n);
  for (std::size_t i = 0; i < n * n; ++i) {
    inverse[i] = i % (n + 1) == 0 ? 1.0 : 0.0;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) {
        pivot = r;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(inverse[c * n + k], inverse[pivot * n + k]);
    }
    const double scale = a[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c * n + k] /= scale;
      inverse[c * n + k] /= scale;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r != c) {
        const double factor = a[r * n + c];
        for (std::size_t k = 0; k < n; ++k) {
          a[r * n + k] -= factor * a[c * n + k];
          inverse[r * n + k] -= factor * inverse[c * n + k];
        }
      }
    }
  }
}

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The filter bank's passes over n values at `level`: those of the Haar transform that pair
// values (haarPassCount's last, over a run of one, changes nothing).
std::size_t bior15Levels(std::size_t n, int level) {
  std::size_t passes = 0;
  for (std::size_t length = n; length >= 2 && passes < haarPassCount(n, level); length /= 2) {
    ++passes;
  }
  return passes;
}

}  // namespace

bool prepareScan(BlockPlan& plan, int level) {
  const std::size_t M = plan.size();
  if (!plan.scan.allocateUnfilled(M)) {
    return false;
  }
  for (std::size_t j = 0; j < M; ++j) {
    plan.scan.data()[j] = j / plan.w + (j % plan.w) * plan.h;  // row j / w, column j % w
    plan.order.data()[j] = j;
  }
  plan.scanPasses = haarPassCount(M, level);
  return true;
}

void scanForward(const BlockPlan& plan, double* x, double* t) {
  const std::size_t M = plan.size();
  const std::size_t* const scan = plan.scan.data();
  for (std::size_t j = 0; j < M; ++j) {
    t[j] = x[scan[j]];
  }
  haarAnalyse(t, M, plan.scanPasses, x, t + M, CpuVariant::kBaseline);
}

void scanInverse(const BlockPlan& plan, double* x, double* t) {
  const std::size_t M = plan.size();
  haarSynthesise(x, M, plan.scanPasses, t, t + M, CpuVariant::kBaseline);
  const std::size_t* const scan = plan.scan.data();
  for (std::size_t j = 0; j < M; ++j) {
    x[scan[j]] = t[j];
  }
}

bool prepareDct(BlockPlan& plan, int /*level*/) {
  const std::size_t h = plan.h;
  const std::size_t w = plan.w;
  if (!plan.basisH.allocateUnfilled(h * h) || !plan.basisHT.allocateUnfilled(h * h) ||
      !plan.basisW.allocateUnfilled(w * w)) {
    return false;
  }
  dctBasis(h, plan.basisH.data());
  dctBasis(w, plan.basisW.data());
  for (std::size_t u = 0; u < h; ++u) {
    for (std::size_t r = 0; r < h; ++r) {
      plan.basisHT.data()[r * h + u] = plan.basisH.data()[u * h + r];
    }
  }
  zigzagOrder(h, w, plan.order.data());
  return true;
}

void dctForward(const BlockPlan& plan, double* x, double* t) {
  dctForwardNatural<vectorDoubles(CpuVariant::kBaseline)>(basesOf(plan), x, x, t);
}

void dctInverse(const BlockPlan& plan, double* x, double* t) {
  dctInverseNatural<vectorDoubles(CpuVariant::kBaseline)>(basesOf(plan), x, x, t);
}

bool prepareHaar2d(BlockPlan& plan, int level) {
  const std::size_t h = plan.h;
  const std::size_t w = plan.w;
  const std::size_t M = h * w;
  plan.passesDown = haarPassCount(h, level);
  plan.passesAcross = haarPassCount(w, level);
  const std::size_t passes = std::max(plan.passesDown, plan.passesAcross);
  // The pass that leaves each place (the last approximation: `passes`), then the places
  // sorted by it, latest first.
  ScratchArray<std::size_t> left;
  if (!left.allocateUnfilled(M)) {
    return false;
  }
  std::fill(left.data(), left.data() + M, passes);
  std::size_t rows = h;
  std::size_t cols = w;
  for (std::size_t p = 0; p < passes; ++p) {
    const std::size_t nextRows = p < plan.passesDown ? rows / 2 : rows;
    const std::size_t nextCols = p < plan.passesAcross ? cols / 2 : cols;
    for (std::size_t c = 0; c < cols; ++c) {
      for (std::size_t r = 0; r < rows; ++r) {
        if (r >= nextRows || c >= nextCols) {
          std::size_t& at = left.data()[r + c * h];
          at = std::min(at, p);
        }
      }
    }
    rows = nextRows;
    cols = nextCols;
  }
  std::size_t* const order = plan.order.data();
  for (std::size_t j = 0; j < M; ++j) {
    order[j] = j;
  }
  const std::size_t* const pass = left.data();
  std::stable_sort(order, order + M,
                   [pass](std::size_t a, std::size_t b) { return pass[a] > pass[b]; });
  return true;
}

// In place; t holds h * w doubles.
void haar2dForward(const BlockPlan& plan, double* x, double* t) {
  haar2d_kernels::forward(plan.h, plan.w, plan.passesDown, plan.passesAcross, x, t);
}

void haar2dInverse(const BlockPlan& plan, double* x, double* t) {
  haar2d_kernels::inverse(plan.h, plan.w, plan.passesDown, plan.passesAcross, x, t);
}

bool prepareBior15(BlockPlan& plan, int level) {
  const std::size_t h = plan.h;
  const std::size_t w = plan.w;
  if (!isPowerOfTwo(h) || !isPowerOfTwo(w) || !plan.basisH.allocateUnfilled(h * h) ||
      !plan.basisHT.allocateUnfilled(h * h) || !plan.basisW.allocateUnfilled(w * w) ||
      !plan.basisWBack.allocateUnfilled(w * w)) {
    return false;
  }
  std::vector<double> analysis(std::max(h, w) * std::max(h, w));
  std::vector<double> synthesis(analysis.size());
  // Down the columns: basisHT[r * h + u] = T[u][r], basisH[u * h + r] = S[r][u].
  bior15Analysis(h, bior15Levels(h, level), analysis.data());
  invert(analysis.data(), h, synthesis.data());
  for (std::size_t u = 0; u < h; ++u) {
    for (std::size_t r = 0; r < h; ++r) {
      plan.basisHT.data()[r * h + u] = analysis[u * h + r];
      plan.basisH.data()[u * h + r] = synthesis[r * h + u];
    }
  }
  // Across: basisW[v * w + c] = T[v][c], basisWBack[c + v * w] = S[c][v].
  bior15Analysis(w, bior15Levels(w, level), analysis.data());
  invert(analysis.data(), w, synthesis.data());
  for (std::size_t v = 0; v < w; ++v) {
    for (std::size_t c = 0; c < w; ++c) {
      plan.basisW.data()[v * w + c] = analysis[v * w + c];
      plan.basisWBack.data()[c + v * w] = synthesis[c * w + v];
    }
  }
  for (std::size_t j = 0; j < h * w; ++j) {
    plan.order.data()[j] = j;
  }
  return true;
}

void bior15Forward(const BlockPlan& plan, double* x, double* t) {
  dctForwardNatural<vectorDoubles(CpuVariant::kBaseline)>(basesOf(plan), x, x, t);
}

void bior15Inverse(const BlockPlan& plan, double* x, double* t) {
  dctInverseNatural<vectorDoubles(CpuVariant::kBaseline)>(basesOf(plan), x, x, t);
}

}  // namespace brivel::block_kernels
