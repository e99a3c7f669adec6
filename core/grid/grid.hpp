// SPDX-License-Identifier: BSD-3-Clause
// Patches on a picture, overlapping or not, and pasting them back by averaging.
//
// The picture is column-major, `height` by `width`: pixel (y, x) at y + x * height. Patches
// are h by w pixels (h down, w across; square ones are the usual case). Along an axis of L
// pixels, patches of side n (h down, w across) start every `step` pixels (1 <= step <= n,
// one step for each axis) while they fit, at 0, step, 2 step, ...; when the last of those
// ends short of the far edge, one more patch is aligned to it (starting at L - n), so every
// pixel is covered whatever L is. Patches are numbered column of positions by column of
// positions (p = c * rows + r, r the position down the picture), and a patch's pixels
// column-major too (pixel (dy, dx) at dy + dx * h). Pasting back gives every pixel the mean of the
// patches that cover it, taken as a running mean (the k-th value v as m += (v - m) / k, the first
// as it is), which returns a value exactly when every patch agrees on it: cutting and pasting again
// gives the picture back exactly, bit for bit. The mean is one of the values' whatever their size
// (no overflow where they differ by more than the largest double; +Inf among finite values
// gives +Inf, +Inf with -Inf NaN). A pixel takes its patches in the order of the picture's
// geometry, not of a host's patch numbers: by their left edge, then their top edge.
//
// A row-major (H, W) array is the column-major W-by-H picture, so the same functions serve
// NumPy's layout: there a patch's pixels come row-major and the patches row of positions by
// row of positions, and the picture's left-then-top order is rows of positions first.
#pragma once

#include <cstddef>

#include "core/threads/settings.hpp"

namespace brivel {

// Patch positions along an axis of `length` pixels (length >= n >= 1, 1 <= step <= n).
std::size_t axisPositions(std::size_t length, std::size_t n, std::size_t step);

// The shape of the patches and the steps between their starts.
struct PatchShape {
  std::size_t height = 1;  // pixels down a patch
  std::size_t width = 1;   // across
  std::size_t stepDown = 1;
  std::size_t stepAcross = 1;

  static PatchShape square(std::size_t n, std::size_t step) { return {n, n, step, step}; }
  std::size_t values() const { return height * width; }
};

struct PatchGrid {
  std::size_t height = 0;
  std::size_t width = 0;
  PatchShape patch;
  std::size_t rows = 0;  // positions down the picture
  std::size_t cols = 0;  // positions across

  std::size_t count() const { return rows * cols; }
  std::size_t patchValues() const { return patch.values(); }
  // Where position r (c) starts down (across) the picture.
  std::size_t top(std::size_t r) const {
    return r + 1 == rows ? height - patch.height : r * patch.stepDown;
  }
  std::size_t left(std::size_t c) const {
    return c + 1 == cols ? width - patch.width : c * patch.stepAcross;
  }
  // The positions across whose patches cover picture column x: [first, last).
  void colsCovering(std::size_t x, std::size_t& first, std::size_t& last) const;
  void rowsCovering(std::size_t y, std::size_t& first, std::size_t& last) const;
};

// No picture has more pixels than this: their doubles, and the patches that cover them, must
// be countable in memory (a size_t of bytes).
inline constexpr std::size_t kMaxPixels = (static_cast<std::size_t>(-1) / sizeof(double)) >> 8;

// The grid of a height-by-width picture; false when the picture is smaller than a patch in
// either direction, a step is not from 1 to the patch's side along it, or the picture has
// more than kMaxPixels pixels.
bool makeGrid(std::size_t height, std::size_t width, const PatchShape& patch, PatchGrid& grid);

// Copies patches [first, last) of the picture to out (h*w values each, from patch `first`).
// With `rowMajor` the picture is stored row by row (pixel (y, x) at y * width + x, NumPy's
// layout); the patches come out the same, column-major.
void cutPatches(const double* picture, const PatchGrid& grid, std::size_t first, std::size_t last,
                double* out, bool rowMajor = false);

// For every row y of the picture, the first position down whose patch covers it and how many
// do: down[2y] and down[2y + 1] (2 * grid.height values).
void coverageDown(const PatchGrid& grid, std::size_t* down);

// For every column x of the picture, the first position across whose patch covers it and
// how many do: across[2x] and across[2x + 1] (2 * grid.width values).
void coverageAcross(const PatchGrid& grid, std::size_t* across);

// Pixel columns [dxFirst, dxLast) of the patch at position (r, c), column dx at
// values[(dx - dxFirst) * h], into the running means of its pixels (`weight` null: the plain
// mean; else the weighted one, sums in `totals`). Every patch over those pixels that comes
// before it in patch order must have been taken, and none after it. `means` and `totals` are
// stored as the picture is (`rowMajor` as for cutPatches); the values are the same bits.
void pastePatchColumns(const double* values, const double* weight, const PatchGrid& grid,
                       std::size_t r, std::size_t c, std::size_t dxFirst, std::size_t dxLast,
                       const std::size_t* down, const std::size_t* across, double* means,
                       double* totals, bool rowMajor);

// The order in which every pixel takes the patches over it: columns of positions first (by
// the patch's left edge, then its top edge: patch order), or rows of positions first (by top,
// then left: the same geometric order for a picture stored transposed, as NumPy's row-major
// arrays are).
enum class PasteOrder { kColumnsFirst, kRowsFirst };

// Cuts all patches (grid.count() * h * w values), and pastes them back (`coverage`: scratch
// of pasteScratchSize(grid) values), over the workers.
void cutAllPatches(const double* picture, const PatchGrid& grid, double* out, std::size_t workers);
std::size_t pasteScratchSize(const PatchGrid& grid);
void pasteAllPatches(const double* patches, const PatchGrid& grid, std::size_t* coverage,
                     double* picture, std::size_t workers,
                     PasteOrder order = PasteOrder::kColumnsFirst);
// The sums of weights of weighted pasting: scratch of totalsValues(pixels) doubles for a
// picture of `pixels`, and where in it the sums go for the means at `means`. They sit half a
// page from the means, so that a pixel's sum and mean never share their addresses' low 12
// bits: loads of the one behind stores to the other would otherwise wait on them, as the CPU
// tells the two apart by those bits first (a row-major picture's columns are whole pages apart).
inline constexpr std::size_t kTotalsRoom = 4096 / sizeof(double);
inline std::size_t totalsValues(std::size_t pixels) { return pixels + kTotalsRoom; }
double* placeTotals(double* room, const double* means);

// Weighted pasting: one weight a patch in patch order (positive and finite), every pixel the
// weighted mean of its patches, taken as a running mean in the same order (the k-th value v
// of weight w as m += (v - m) * (w / W), W the pixel's weights so far with w, kept in
// `totals`, scratch of totalsValues(pixels)); agreeing patches still give their value back.
void pasteWeightedPatches(const double* patches, const double* weights, const PatchGrid& grid,
                          std::size_t* coverage, double* totals, double* picture,
                          std::size_t workers, PasteOrder order = PasteOrder::kColumnsFirst);

// Workers for work on `values` values: enough that each gets at least ~2^16 of them.
std::size_t gridWorkers(const Execution& execution, std::size_t values);

}  // namespace brivel
