// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/block_kernels.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/portable_math.hpp"
#include "core/blocks/dct_kernels.hpp"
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

DctBases basesOf(const BlockPlan& plan) {
  return {plan.basisH.data(),
          plan.basisHT.data(),
          plan.basisW.data(),
          plan.order.data(),
          plan.h,
          plan.w};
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

// In place; t holds 2 * max(h, w) doubles.
void haar2dForward(const BlockPlan& plan, double* x, double* t) {
  const std::size_t h = plan.h;
  const std::size_t passes = std::max(plan.passesDown, plan.passesAcross);
  double* const line = t;
  double* const out = t + std::max(plan.h, plan.w);
  std::size_t rows = h;
  std::size_t cols = plan.w;
  for (std::size_t p = 0; p < passes; ++p) {
    if (p < plan.passesAcross) {
      const std::size_t half = cols / 2;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
          line[c] = x[r + c * h];
        }
        kernels::analysisPass(line, cols, out, out + half);
        for (std::size_t c = 0; c < 2 * half; ++c) {
          x[r + c * h] = out[c];
        }
      }
    }
    if (p < plan.passesDown) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        double* const column = x + c * h;
        std::copy(column, column + rows, line);
        kernels::analysisPass(line, rows, out, out + half);
        std::copy(out, out + 2 * half, column);
      }
    }
    rows = p < plan.passesDown ? rows / 2 : rows;
    cols = p < plan.passesAcross ? cols / 2 : cols;
  }
}

void haar2dInverse(const BlockPlan& plan, double* x, double* t) {
  const std::size_t h = plan.h;
  const std::size_t passes = std::max(plan.passesDown, plan.passesAcross);
  double* const line = t;
  double* const out = t + std::max(plan.h, plan.w);
  for (std::size_t p = passes; p-- > 0;) {
    // The block pass p worked on.
    std::size_t rows = h;
    std::size_t cols = plan.w;
    for (std::size_t q = 0; q < p; ++q) {
      rows = q < plan.passesDown ? rows / 2 : rows;
      cols = q < plan.passesAcross ? cols / 2 : cols;
    }
    if (p < plan.passesDown) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        double* const column = x + c * h;
        std::copy(column, column + 2 * half, line);
        kernels::synthesisPass(line, line + half, 2 * half, out);
        std::copy(out, out + 2 * half, column);
      }
    }
    if (p < plan.passesAcross) {
      const std::size_t half = cols / 2;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < 2 * half; ++c) {
          line[c] = x[r + c * h];
        }
        kernels::synthesisPass(line, line + half, 2 * half, out);
        for (std::size_t c = 0; c < 2 * half; ++c) {
          x[r + c * h] = out[c];
        }
      }
    }
  }
}

}  // namespace brivel::block_kernels
