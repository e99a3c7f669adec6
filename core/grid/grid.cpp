// SPDX-License-Identifier: BSD-3-Clause
#include "core/grid/grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/memory/pages.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/pool.hpp"

namespace brivel {
namespace {

constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// Pasting takes up to this many columns of a patch in one sweep over the rows of positions.
constexpr std::size_t kColumnsAtOnce = 16;

// The positions of an axis whose patches cover pixel `at`: [first, last) of `count`.
void covering(std::size_t at, std::size_t length, std::size_t n, std::size_t step,
              std::size_t count, std::size_t& first, std::size_t& last) {
  // Regular positions i * step cover `at` for at - n < i * step <= at.
  const std::size_t regular = (length - n) / step + 1;
  first = at + 1 > n ? (at + 1 - n + step - 1) / step : 0;
  last = std::min(at / step + 1, regular);
  if (count > regular && at >= length - n) {  // the patch at the far edge covers it too
    last = count;
  }
  first = std::min(first, last);
}

// For every pixel `at` of an axis, the first position whose patch covers it and how many do:
// out[2 at], out[2 at + 1].
void coverageAlong(std::size_t length, std::size_t n, std::size_t step, std::size_t count,
                   std::size_t* out) {
  for (std::size_t at = 0; at < length; ++at) {
    std::size_t first = 0;
    std::size_t last = 0;
    covering(at, length, n, step, count, first, last);
    out[2 * at] = first;
    out[2 * at + 1] = last - first;
  }
}

// The k-th value v over a pixel whose mean so far is m: m + (v - m) / k; the first sets m;
// a value equal to m leaves it as it is (-0 too), so agreeing patches give their value back.
// Where v - m overflows the mean is taken as m + (v / k - m / k), and infinities and NaN
// follow the mean of the values: +Inf with finite values is +Inf, +Inf with -Inf is NaN.
inline double runningMean(double m, double v, std::size_t k) {
  if (k == 1) {
    return v;
  }
  if (v == m) {
    return m;
  }
  const double kd = static_cast<double>(k);
  const double difference = v - m;
  if (std::fabs(difference) <= std::numeric_limits<double>::max()) {
    return m + difference / kd;
  }
  if (std::isfinite(m) && std::isfinite(v)) {
    return m + (v / kd - m / kd);
  }
  return m + v;  // an infinity or NaN among them
}

// A value v of weight w over a pixel whose weighted mean so far is m, its weights now summing
// to W (w included), share = w / W: m + (v - m) * share, with the same care as runningMean
// where v - m overflows, and a value equal to m leaving it as it is.
inline double weightedMean(double m, double v, double share) {
  if (v == m) {
    return m;
  }
  const double difference = v - m;
  if (std::fabs(difference) <= std::numeric_limits<double>::max()) {
    return m + difference * share;
  }
  if (std::isfinite(m) && std::isfinite(v)) {
    return m + (v * share - m * share);
  }
  return m + v;  // an infinity or NaN among them
}

// Where pasting weighs its patches: one weight a patch (patch order, from the call's first
// patch) and every pixel's sum of weights so far (the picture's layout). Null weights: the
// plain mean.
struct PatchWeights {
  const double* weights = nullptr;
  double* totals = nullptr;
  // What every weight is multiplied by, a power of two: 1, unless a pixel's weights could sum
  // past the largest double (weightScale).
  double scale = 1.0;
};

// The power of two that keeps every pixel's sum of weights finite: 1 when the largest weight
// times the most patches over a pixel is finite, else 2^-b with 2^b above that count. Scaling
// by a power of two leaves every share w / W the same bits (save for weights that the scale
// takes below the normal range, far under the call's largest).
double weightScale(const double* weights, std::size_t count, const PatchGrid& grid) {
  const std::size_t down = (grid.patch.height + grid.patch.stepDown - 1) / grid.patch.stepDown + 1;
  const std::size_t across =
      (grid.patch.width + grid.patch.stepAcross - 1) / grid.patch.stepAcross + 1;
  const double most = static_cast<double>(down) * static_cast<double>(across);
  double largest = 0.0;
  for (std::size_t p = 0; p < count; ++p) {
    largest = std::max(largest, weights[p]);
  }
  if (largest <= std::numeric_limits<double>::max() / most) {
    return 1.0;
  }
  int exponent = 0;
  (void)std::frexp(most, &exponent);  // most < 2^exponent
  return std::ldexp(1.0, -exponent);
}

// Patch p's weight as pasting adds it: scaled, and never scaled to 0 (a positive weight keeps
// its patch in the mean).
inline double patchWeight(const PatchWeights& weights, std::size_t p) {
  const double w = weights.weights[p] * weights.scale;
  return w > 0.0 ? w : std::numeric_limits<double>::denorm_min();
}

// One column of one patch, n values (the patch's height) from `src`, into the running means of the
// pixels from `to`: the pixel at dy takes it as its k-th value, k - 1 being the patches it took
// before. Taken columns first (kRowsFirst false), those are the `before` columns of positions
// already taken, times the rows of positions that cover the pixel, plus those of this column
// above row position r; taken rows first, the rows of positions above r that cover the pixel
// times the `across` columns of positions that cover it, plus the `before` of this row. The
// pixel at dy is to[dy * stride] (1 column-major, the width for a picture stored row by row).
template <bool kRowsFirst>
void addColumn(const double* src, const std::size_t* rowsOf, std::size_t before, std::size_t across,
               std::size_t r, std::size_t n, double* to, std::size_t stride = 1) {
  for (std::size_t dy = 0; dy < n; ++dy) {
    const std::size_t above = r - rowsOf[2 * dy];
    const std::size_t k =
        kRowsFirst ? above * across + before + 1 : before * rowsOf[2 * dy + 1] + above + 1;
    to[dy * stride] = runningMean(to[dy * stride], src[dy], k);
  }
}

// The same with a weight w: the pixel's sum of weights in `totals` (from `to`'s pixel) takes
// it and the mean is the weighted one. The pixel's first patch (none of it before, taken
// either way) sets both. `stride`: between the pixels of the column, as for addColumn.
void addWeightedColumn(const double* src, double w, const std::size_t* rowsOf, std::size_t before,
                       std::size_t r, std::size_t n, double* to, double* totals,
                       std::size_t stride = 1) {
  for (std::size_t dy = 0; dy < n; ++dy) {
    double& m = to[dy * stride];
    double& total = totals[dy * stride];
    if (before == 0 && r == rowsOf[2 * dy]) {
      m = src[dy];
      total = w;
      continue;
    }
    total += w;
    m = weightedMean(m, src[dy], w / total);
  }
}

// Column dx of patch `p` (its values at `patch`) into the pixels from `at`.
template <bool kRowsFirst>
void takeColumn(const double* patch, std::size_t p, const PatchWeights& weights,
                const std::size_t* rowsOf, std::size_t before, std::size_t across, std::size_t r,
                std::size_t n, double* means, std::size_t at) {
  if (weights.weights == nullptr) {
    addColumn<kRowsFirst>(patch, rowsOf, before, across, r, n, means + at);
  } else {
    addWeightedColumn(patch, patchWeight(weights, p), rowsOf, before, r, n, means + at,
                      weights.totals + at);
  }
}

// Pasting rows of positions first: each thread takes a range of pixel columns, and in it
// every row of positions, left to right. `across` from coverageAcross.
void addPatchesRowsFirst(const double* patches, const PatchGrid& grid, const std::size_t* down,
                         const std::size_t* across, double* means, const PatchWeights& weights,
                         std::size_t workers) {
  const std::size_t h = grid.patch.height;
  const std::size_t w = grid.patch.width;
  const std::size_t M = grid.patchValues();
  parallelFor(grid.width, workers, 2 * w, [&](std::size_t, std::size_t x0, std::size_t x1) {
    const std::size_t cFirst = across[2 * x0];
    const std::size_t cLast = across[2 * (x1 - 1)] + across[2 * (x1 - 1) + 1];
    for (std::size_t r = 0; r < grid.rows; ++r) {
      const std::size_t y0 = grid.top(r);
      const std::size_t* const rowsOf = down + 2 * y0;
      for (std::size_t c = cFirst; c < cLast; ++c) {
        const std::size_t left = grid.left(c);
        const std::size_t p = c * grid.rows + r;
        const double* const patch = patches + p * M;
        const std::size_t dxEnd = std::min(x1, left + w) - left;
        for (std::size_t dx = std::max(x0, left) - left; dx < dxEnd; ++dx) {
          const std::size_t x = left + dx;
          takeColumn<true>(patch + dx * h, p, weights, rowsOf, c - across[2 * x], across[2 * x + 1],
                           r, h, means, x * grid.height + y0);
        }
      }
    }
  });
}

// Takes the patches of positions across [firstCol, lastCol) (patch firstCol * rows at
// patches[0]) into the pixels' running means, pixel columns split over `workers`.
void addPatchesColumnsFirst(const double* patches, const PatchGrid& grid, std::size_t firstCol,
                            std::size_t lastCol, const std::size_t* down, double* means,
                            const PatchWeights& weighing, std::size_t workers) {
  if (firstCol >= lastCol) {
    return;
  }
  const std::size_t h = grid.patch.height;
  const std::size_t w = grid.patch.width;
  const std::size_t M = grid.patchValues();
  const std::size_t xBegin = grid.left(firstCol);
  const std::size_t xEnd = grid.left(lastCol - 1) + w;
  // Each thread takes a range of pixel columns, and in it the patches in patch order
  // (columns of positions, then rows), reading each patch's part in that range once. Ranges
  // are at least two patches wide: with narrower ones every patch is read by many threads at
  // once, and pasting took several times the processor time.
  parallelFor(xEnd - xBegin, workers, 2 * w, [&](std::size_t, std::size_t begin, std::size_t end) {
    const std::size_t x0 = xBegin + begin;
    const std::size_t x1 = xBegin + end;
    std::size_t cFirst = 0;
    std::size_t cLast = 0;
    std::size_t unused = 0;
    grid.colsCovering(x0, cFirst, unused);
    grid.colsCovering(x1 - 1, unused, cLast);
    for (std::size_t c = std::max(cFirst, firstCol); c < std::min(cLast, lastCol); ++c) {
      const std::size_t left = grid.left(c);
      const std::size_t dxEnd = std::min(x1, left + w) - left;
      // A few patch columns at a time, whose counts of earlier columns of positions are
      // found once for all rows of positions.
      for (std::size_t dxFirst = std::max(x0, left) - left; dxFirst < dxEnd;
           dxFirst += kColumnsAtOnce) {
        const std::size_t dxLast = std::min(dxEnd, dxFirst + kColumnsAtOnce);
        std::size_t before[kColumnsAtOnce];
        for (std::size_t dx = dxFirst; dx < dxLast; ++dx) {
          std::size_t firstAcross = 0;
          std::size_t lastAcross = 0;
          grid.colsCovering(left + dx, firstAcross, lastAcross);
          before[dx - dxFirst] = c - firstAcross;
        }
        for (std::size_t r = 0; r < grid.rows; ++r) {
          const std::size_t p = (c - firstCol) * grid.rows + r;
          const double* const patch = patches + p * M;
          const std::size_t y0 = grid.top(r);
          const std::size_t* const rowsOf = down + 2 * y0;  // first position down, how many
          for (std::size_t dx = dxFirst; dx < dxLast; ++dx) {
            takeColumn<false>(patch + dx * h, p, weighing, rowsOf, before[dx - dxFirst], 0, r, h,
                              means, (left + dx) * grid.height + y0);
          }
        }
      }
    }
  });
}

}  // namespace

std::size_t axisPositions(std::size_t length, std::size_t n, std::size_t step) {
  const std::size_t regular = (length - n) / step + 1;
  return regular + ((length - n) % step != 0 ? 1 : 0);
}

void PatchGrid::colsCovering(std::size_t x, std::size_t& first, std::size_t& last) const {
  covering(x, width, patch.width, patch.stepAcross, cols, first, last);
}

void PatchGrid::rowsCovering(std::size_t y, std::size_t& first, std::size_t& last) const {
  covering(y, height, patch.height, patch.stepDown, rows, first, last);
}

bool makeGrid(std::size_t height, std::size_t width, const PatchShape& patch, PatchGrid& grid) {
  std::size_t pixels = 0;
  if (patch.height == 0 || patch.width == 0 || height < patch.height || width < patch.width ||
      patch.stepDown == 0 || patch.stepDown > patch.height || patch.stepAcross == 0 ||
      patch.stepAcross > patch.width || !multiplySizes(height, width, pixels) ||
      pixels > kMaxPixels) {
    return false;
  }
  grid.height = height;
  grid.width = width;
  grid.patch = patch;
  grid.rows = axisPositions(height, patch.height, patch.stepDown);
  grid.cols = axisPositions(width, patch.width, patch.stepAcross);
  return true;
}

void cutPatches(const double* picture, const PatchGrid& grid, std::size_t first, std::size_t last,
                double* out, bool rowMajor) {
  const std::size_t h = grid.patch.height;
  const std::size_t w = grid.patch.width;
  for (std::size_t p = first; p < last; ++p) {
    const std::size_t c = p / grid.rows;
    const std::size_t r = p % grid.rows;
    double* const patch = out + (p - first) * h * w;
    if (rowMajor) {
      const double* const corner = picture + grid.top(r) * grid.width + grid.left(c);
      for (std::size_t dy = 0; dy < h; ++dy) {
        for (std::size_t dx = 0; dx < w; ++dx) {
          patch[dx * h + dy] = corner[dy * grid.width + dx];
        }
      }
      continue;
    }
    const double* const corner = picture + grid.left(c) * grid.height + grid.top(r);
    for (std::size_t dx = 0; dx < w; ++dx) {
      // A plain loop: h is small (8, say), where a library copy costs more than the copy.
      for (std::size_t dy = 0; dy < h; ++dy) {
        patch[dx * h + dy] = corner[dx * grid.height + dy];
      }
    }
  }
}

void coverageDown(const PatchGrid& grid, std::size_t* down) {
  coverageAlong(grid.height, grid.patch.height, grid.patch.stepDown, grid.rows, down);
}

void coverageAcross(const PatchGrid& grid, std::size_t* across) {
  coverageAlong(grid.width, grid.patch.width, grid.patch.stepAcross, grid.cols, across);
}

void pastePatchColumns(const double* values, const double* weight, const PatchGrid& grid,
                       std::size_t r, std::size_t c, std::size_t dxFirst, std::size_t dxLast,
                       const std::size_t* down, const std::size_t* across, double* means,
                       double* totals, bool rowMajor) {
  const std::size_t h = grid.patch.height;
  const std::size_t y0 = grid.top(r);
  const std::size_t* const rowsOf = down + 2 * y0;
  const std::size_t left = grid.left(c);
  // Stored row by row, a column's pixels are a row apart.
  const std::size_t stride = rowMajor ? grid.width : 1;
  for (std::size_t dx = dxFirst; dx < dxLast; ++dx) {
    const std::size_t x = left + dx;
    const std::size_t before = c - across[2 * x];
    const double* const src = values + (dx - dxFirst) * h;
    const std::size_t at = rowMajor ? y0 * grid.width + x : x * grid.height + y0;
    if (weight == nullptr) {
      addColumn<false>(src, rowsOf, before, 0, r, h, means + at, stride);
    } else {
      addWeightedColumn(src, *weight, rowsOf, before, r, h, means + at, totals + at, stride);
    }
  }
}

void cutAllPatches(const double* picture, const PatchGrid& grid, double* out, std::size_t workers) {
  parallelFor(grid.count(), workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
    cutPatches(picture, grid, first, last, out + first * grid.patchValues());
  });
}

std::size_t pasteScratchSize(const PatchGrid& grid) { return 2 * (grid.height + grid.width); }

void pasteAllPatches(const double* patches, const PatchGrid& grid, std::size_t* coverage,
                     double* picture, std::size_t workers, PasteOrder order) {
  pasteWeightedPatches(patches, nullptr, grid, coverage, nullptr, picture, workers, order);
}

void pasteWeightedPatches(const double* patches, const double* weights, const PatchGrid& grid,
                          std::size_t* coverage, double* totals, double* picture,
                          std::size_t workers, PasteOrder order) {
  std::size_t* const down = coverage;
  std::size_t* const across = coverage + 2 * grid.height;
  coverageDown(grid, down);
  touchOutput(picture, grid.height * grid.width, workers);
  const PatchWeights weighing{weights, weights != nullptr ? placeTotals(totals, picture) : nullptr,
                              weights != nullptr ? weightScale(weights, grid.count(), grid) : 1.0};
  if (order == PasteOrder::kRowsFirst) {
    coverageAcross(grid, across);
    addPatchesRowsFirst(patches, grid, down, across, picture, weighing, workers);
  } else {
    addPatchesColumnsFirst(patches, grid, 0, grid.cols, down, picture, weighing, workers);
  }
}

double* placeTotals(double* room, const double* means) {
  constexpr std::uintptr_t kPage = kTotalsRoom * sizeof(double);
  const std::uintptr_t apart =
      (reinterpret_cast<std::uintptr_t>(room) - reinterpret_cast<std::uintptr_t>(means)) % kPage;
  const std::uintptr_t move = (kPage / 2 + kPage - apart) % kPage;
  return room + move / sizeof(double);
}

std::size_t gridWorkers(const Execution& execution, std::size_t values) {
  return workersFor(execution.threads, values, execution.splitSmallCalls ? 1 : kMinValuesPerWorker);
}

}  // namespace brivel
