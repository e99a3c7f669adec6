// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/block_transform.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/portable_math.hpp"
#include "core/blocks/dct_kernels.hpp"
#include "core/haar/haar.hpp"
#include "core/haar/haar_kernels.hpp"

namespace brivel {
namespace {

// Zigzag: by diagonal s = u + v; odd diagonals with u rising, even ones with u falling.
void zigzagOrder(std::size_t h, std::size_t w, std::size_t* order) {
  std::size_t k = 0;
  for (std::size_t s = 0; s + 1 < h + w; ++s) {
    // These bounds keep u below h and v = s - u below w. For h = 2, w = 3, s = 3 both are 1,
    // leaving the single place (1, 2), stored at 1 + 2 * 2 = 5.
    const std::size_t uLow = s >= w ? s - w + 1 : 0;
    const std::size_t uHigh = std::min(s, h - 1);
    for (std::size_t i = 0; i <= uHigh - uLow; ++i) {
      const std::size_t u = s % 2 == 1 ? uLow + i : uHigh - i;
      order[k++] = u + (s - u) * h;
    }
  }
}

// Row u holds the cosine of frequency u at each pixel r, scaled to unit length; the constant row
// needs the smaller factor. The angle stays an integer fraction of pi, so it is exact until
// portableCosPi rounds. For n = 2, u = 1 the angles are pi/4 and 3pi/4 and the factor is 1, giving
// about 0.707 and -0.707.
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

}  // namespace

bool BlockTransform::prepare(BlockKind kind, std::size_t h, std::size_t w, int level) {
  kind_ = kind;
  h_ = h;
  w_ = w;
  const std::size_t M = h * w;
  if (!order_.allocateUnfilled(M)) {
    return false;
  }
  std::size_t* const order = order_.data();
  switch (kind) {
    case BlockKind::kScan: {
      if (!scan_.allocateUnfilled(M)) {
        return false;
      }
      for (std::size_t j = 0; j < M; ++j) {
        // For h = 2, w = 3, position 4 is row 1, column 1, stored at 1 + 1 * 2 = 3.
        scan_.data()[j] = j / w + (j % w) * h;  // row j / w, column j % w
        // Scan coefficients are not reordered, so the identity makes placeOf(k) return k.
        order[j] = j;
      }
      // The passes are counted over the whole run of M values, not over a side.
      scanPasses_ = haarPassCount(M, level);
      return true;
    }
    case BlockKind::kDct:
      if (!basisH_.allocateUnfilled(h * h) || !basisHT_.allocateUnfilled(h * h) ||
          !basisW_.allocateUnfilled(w * w)) {
        return false;
      }
      dctBasis(h, basisH_.data());
      dctBasis(w, basisW_.data());
      // The forward product needs all frequencies of one pixel side by side, the inverse all
      // pixels of one frequency, hence two copies for the height. The width's basis needs one,
      // because the kernels reach its transpose by swapping strides.
      for (std::size_t u = 0; u < h; ++u) {
        for (std::size_t r = 0; r < h; ++r) {
          basisHT_.data()[r * h + u] = basisH_.data()[u * h + r];
        }
      }
      zigzagOrder(h, w, order);
      return true;
    case BlockKind::kHaar2d: {
      passesDown_ = haarPassCount(h, level);
      passesAcross_ = haarPassCount(w, level);
      const std::size_t passes = std::max(passesDown_, passesAcross_);
      // The pass that leaves each place (the last approximation: `passes`), then the places
      // sorted by it, latest first.
      ScratchArray<std::size_t> left;
      if (!left.allocateUnfilled(M)) {
        return false;
      }
      // `passes` is larger than any pass number, so places that no pass marks, the final
      // approximation, sort to the front.
      std::fill(left.data(), left.data() + M, passes);
      std::size_t rows = h;
      std::size_t cols = w;
      for (std::size_t p = 0; p < passes; ++p) {
        // With an odd side the unpaired last line leaves too: 5 rows give nextRows = 2, so rows 2,
        // 3 and 4 are marked with this pass.
        const std::size_t nextRows = p < passesDown_ ? rows / 2 : rows;
        const std::size_t nextCols = p < passesAcross_ ? cols / 2 : cols;
        for (std::size_t c = 0; c < cols; ++c) {
          for (std::size_t r = 0; r < rows; ++r) {
            if (r >= nextRows || c >= nextCols) {
              std::size_t& at = left.data()[r + c * h];
              // Later passes visit only the smaller rectangle, so a place is marked once. A 4-by-4
              // block with two passes each way gets twelve places at 0, three at 1 and one left at
              // 2.
              at = std::min(at, p);
            }
          }
        }
        rows = nextRows;
        cols = nextCols;
      }
      for (std::size_t j = 0; j < M; ++j) {
        order[j] = j;
      }
      const std::size_t* const pass = left.data();
      // Stability matters: places of the same pass keep their ascending, column-major order.
      std::stable_sort(order, order + M,
                       [pass](std::size_t a, std::size_t b) { return pass[a] > pass[b]; });
      return true;
    }
  }
  return false;
}

// The first M doubles of scratch hold the block being worked on and the rest is the transform's
// own working space; scratchSize() covers both.
void BlockTransform::forward(const double* block, bool rowMajor, double* coefficients,
                             double* scratch) const {
  const std::size_t M = size();
  const std::size_t* const order = order_.data();
  if (kind_ == BlockKind::kScan) {
    double* const read = scratch;
    const std::size_t* const scan = scan_.data();
    for (std::size_t j = 0; j < M; ++j) {
      // A row-major block already lies in scan order, so it is read straight through.
      read[j] = rowMajor ? block[j] : block[scan[j]];
    }
    haarAnalyse(read, M, scanPasses_, coefficients, scratch + M, CpuVariant::kBaseline);
    return;
  }
  double* const x = scratch;
  if (rowMajor) {
    for (std::size_t r = 0; r < h_; ++r) {
      for (std::size_t c = 0; c < w_; ++c) {
        x[r + c * h_] = block[r * w_ + c];
      }
    }
  } else {
    std::copy(block, block + M, x);
  }
  if (kind_ == BlockKind::kDct) {
    // Input and output may be the same array because the first product goes to the separate
    // scratch.
    dctForward(x, x, scratch + M);
  } else {
    haar2dForward(x, scratch + M);
  }
  for (std::size_t k = 0; k < M; ++k) {
    coefficients[k] = x[order[k]];
  }
}

void BlockTransform::inverse(const double* coefficients, bool rowMajor, double* block,
                             double* scratch) const {
  const std::size_t M = size();
  const std::size_t* const order = order_.data();
  if (kind_ == BlockKind::kScan) {
    double* const read = scratch;
    haarSynthesise(coefficients, M, scanPasses_, read, scratch + M, CpuVariant::kBaseline);
    const std::size_t* const scan = scan_.data();
    for (std::size_t j = 0; j < M; ++j) {
      block[rowMajor ? j : scan[j]] = read[j];
    }
    return;
  }
  double* const x = scratch;
  for (std::size_t k = 0; k < M; ++k) {
    // The same table that gathers in forward scatters here. It is a permutation, so every place of
    // the unfilled scratch gets a value.
    x[order[k]] = coefficients[k];
  }
  if (kind_ == BlockKind::kDct) {
    dctInverse(x, x, scratch + M);
  } else {
    haar2dInverse(x, scratch + M);
  }
  if (rowMajor) {
    for (std::size_t r = 0; r < h_; ++r) {
      for (std::size_t c = 0; c < w_; ++c) {
        block[r * w_ + c] = x[r + c * h_];
      }
    }
  } else {
    std::copy(x, x + M, block);
  }
}

DctBases BlockTransform::dctBases() const {
  // The pointers refer to this object's arrays, not to copies, and prepare fills the bases only
  // for kDct.
  return {basisH_.data(), basisHT_.data(), basisW_.data(), order_.data(), h_, w_};
}

void BlockTransform::dctForward(const double* x, double* y, double* t) const {
  dctForwardNatural<vectorDoubles(CpuVariant::kBaseline)>(dctBases(), x, y, t);
}

void BlockTransform::dctInverse(const double* y, double* x, double* t) const {
  dctInverseNatural<vectorDoubles(CpuVariant::kBaseline)>(dctBases(), y, x, t);
}

// In place; t holds 2 * max(h, w) doubles.
void BlockTransform::haar2dForward(double* x, double* t) const {
  const std::size_t h = h_;
  const std::size_t passes = std::max(passesDown_, passesAcross_);
  // `line` takes a copy of one row or column and `out` the result, approximations first and
  // details after them. Each has room for the longer side.
  double* const line = t;
  double* const out = t + std::max(h_, w_);
  std::size_t rows = h;
  std::size_t cols = w_;
  for (std::size_t p = 0; p < passes; ++p) {
    if (p < passesAcross_) {
      const std::size_t half = cols / 2;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
          line[c] = x[r + c * h];
        }
        kernels::analysisPass(line, cols, out, out + half);
        // Only the paired values are written back. With cols = 5, places 0 and 1 get
        // approximations, 2 and 3 details, and place 4 keeps its value.
        for (std::size_t c = 0; c < 2 * half; ++c) {
          x[r + c * h] = out[c];
        }
      }
    }
    if (p < passesDown_) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        double* const column = x + c * h;
        std::copy(column, column + rows, line);
        kernels::analysisPass(line, rows, out, out + half);
        std::copy(out, out + 2 * half, column);
      }
    }
    // This shrinking must match the one in prepare, or the coefficient order would no longer
    // follow the passes.
    rows = p < passesDown_ ? rows / 2 : rows;
    cols = p < passesAcross_ ? cols / 2 : cols;
  }
}

// Undoes haar2dForward exactly backwards: the last pass first, and within a pass the columns
// before the rows, since forward did the rows first.
void BlockTransform::haar2dInverse(double* x, double* t) const {
  const std::size_t h = h_;
  const std::size_t passes = std::max(passesDown_, passesAcross_);
  double* const line = t;
  double* const out = t + std::max(h_, w_);
  for (std::size_t p = passes; p-- > 0;) {
    // The block pass p worked on.
    std::size_t rows = h;
    std::size_t cols = w_;
    // The sizes are halved again from the full block because doubling would lose odd sides: 5 rows
    // shrink to 2, and 2 doubled is only 4.
    for (std::size_t q = 0; q < p; ++q) {
      rows = q < passesDown_ ? rows / 2 : rows;
      cols = q < passesAcross_ ? cols / 2 : cols;
    }
    if (p < passesDown_) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        double* const column = x + c * h;
        std::copy(column, column + 2 * half, line);
        kernels::synthesisPass(line, line + half, 2 * half, out);
        std::copy(out, out + 2 * half, column);
      }
    }
    if (p < passesAcross_) {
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

}  // namespace brivel
