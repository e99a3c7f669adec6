// SPDX-License-Identifier: BSD-3-Clause
// Patches on a grid cut and pasted back exactly for every size and step, in either host's
// order, weighted or not, at the ends of the double range; positions that end at the far edge.
#include "core/grid/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/grid/grid.hpp"
#include "support/module_call.hpp"
#include "support/pictures.hpp"
#include "support/system.hpp"

namespace brivel::testing {
namespace {

// Square patches and h-by-w ones, long both ways, and a single pixel.
const PatchShape kShapes[] = {{1, 1, 1, 1}, {3, 3, 1, 1}, {8, 8, 1, 1},
                              {2, 5, 1, 1}, {5, 2, 1, 1}, {1, 4, 1, 1}};

// Every pair of steps down and across from 1 to the patch's sides, with `shape`'s sides.
std::vector<PatchShape> everyStep(const PatchShape& shape) {
  std::vector<PatchShape> steps;
  for (std::size_t down = 1; down <= shape.height; ++down) {
    for (std::size_t across = 1; across <= shape.width; ++across) {
      steps.push_back({shape.height, shape.width, down, across});
    }
  }
  return steps;
}

TEST(Grid, CutThenPasteGivesThePictureBackForEverySizeAndStep) {
  std::mt19937_64 rng(8);
  for (const PatchShape& shape : kShapes) {
    const std::size_t h = shape.height, w = shape.width;
    for (std::size_t height : {h, h + 1, 2 * h + 3, std::size_t{37}}) {
      for (std::size_t width : {w, 3 * w - 1, std::size_t{29}}) {
        std::vector<double> picture = randomPicture(height, width, rng);
        picture[0] = -0.0;
        for (const PatchShape& patch : everyStep(shape)) {
          PatchGrid grid;
          ASSERT_TRUE(makeGrid(height, width, patch, grid));
          std::vector<double> patches(grid.count() * grid.patchValues());
          cutAllPatches(picture.data(), grid, patches.data(), 3);
          std::vector<double> back(height * width, -7.0);
          std::vector<std::size_t> coverage(pasteScratchSize(grid));
          pasteAllPatches(patches.data(), grid, coverage.data(), back.data(), 3);
          EXPECT_TRUE(sameBits(back, picture)) << height << "x" << width << ", " << describe(patch);
        }
      }
    }
  }
  PatchGrid grid;
  EXPECT_FALSE(makeGrid(7, 9, PatchShape::square(8, 1), grid));  // smaller than a patch
  EXPECT_FALSE(makeGrid(9, 7, {2, 8, 1, 1}, grid));              // narrower than one
  EXPECT_FALSE(makeGrid(9, 9, PatchShape::square(8, 9), grid));  // step beyond n
  EXPECT_FALSE(makeGrid(9, 9, PatchShape::square(8, 0), grid));
  EXPECT_FALSE(makeGrid(9, 9, {2, 8, 3, 1}, grid));  // beyond the height, not the width
  EXPECT_FALSE(makeGrid(9, 9, {8, 2, 1, 3}, grid));
  EXPECT_TRUE(makeGrid(9, 9, {2, 8, 2, 8}, grid));
}

// Pasting as documented, patch by patch in patch order: the k-th patch over a pixel makes its
// mean m + (v - m) / k, the first sets it, a value equal to m leaves it.
std::vector<double> referencePaste(const std::vector<double>& patches, const PatchGrid& grid) {
  std::vector<double> means(grid.height * grid.width, 0.0);
  std::vector<std::size_t> taken(means.size(), 0);
  const std::size_t h = grid.patch.height, w = grid.patch.width;
  for (std::size_t p = 0; p < grid.count(); ++p) {
    const std::size_t c = p / grid.rows, r = p % grid.rows;
    for (std::size_t dx = 0; dx < w; ++dx) {
      for (std::size_t dy = 0; dy < h; ++dy) {
        const std::size_t at = grid.top(r) + dy + (grid.left(c) + dx) * grid.height;
        const std::size_t k = ++taken[at];
        const double v = patches[p * h * w + dx * h + dy], m = means[at];
        means[at] = k == 1 ? v : v == m ? m : m + (v - m) / static_cast<double>(k);
      }
    }
  }
  return means;
}

// Patch shapes with a few steps each: 18 wide is wider than one sweep of pasting takes.
std::vector<PatchShape> pastingShapes() {
  std::vector<PatchShape> shapes;
  for (const auto& [h, w] : std::vector<std::pair<std::size_t, std::size_t>>{
           {2, 2}, {5, 5}, {8, 8}, {18, 18}, {3, 7}, {7, 3}, {2, 18}}) {
    for (const auto& [down, across] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {2, 2}, {h, w}, {1, w}, {h, 2}}) {
      shapes.push_back({h, w, down, across});
    }
  }
  return shapes;
}

TEST(Grid, PastingTakesEveryPixelsPatchesInPatchOrder) {
  std::mt19937_64 rng(10);
  std::normal_distribution<double> value(0.0, 50.0);
  for (const PatchShape& shape : pastingShapes()) {
    const std::size_t M = shape.values();
    PatchGrid grid;
    ASSERT_TRUE(makeGrid(3 * shape.height + 4, 4 * shape.width + 3, shape, grid));
    std::vector<double> patches(grid.count() * M);
    for (double& v : patches) v = value(rng);  // patches that disagree everywhere
    if (shape.stepDown < shape.height) {
      patches[shape.stepDown] = patches[M];  // but the first two on pixel (step, 0)
    }
    const std::vector<double> expected = referencePaste(patches, grid);
    std::vector<std::size_t> down(2 * grid.height);
    coverageDown(grid, down.data());
    std::vector<std::size_t> coverage(pasteScratchSize(grid));
    for (std::size_t threads : {1, 3, 7}) {
      std::vector<double> whole(expected.size(), -7.0);
      pasteAllPatches(patches.data(), grid, coverage.data(), whole.data(), threads);
      EXPECT_TRUE(sameBits(whole, expected)) << describe(shape) << ", threads " << threads;
      // Patch by patch in patch order, each in two parts, as the denoiser takes them.
      std::vector<double> byPatch(expected.size(), -7.0);
      std::vector<std::size_t> across(2 * grid.width);
      coverageAcross(grid, across.data());
      const std::size_t split = std::min<std::size_t>(threads, shape.width);
      for (std::size_t p = 0; p < grid.count(); ++p) {
        const double* const patch = patches.data() + p * M;
        const std::size_t r = p % grid.rows, c = p / grid.rows;
        pastePatchColumns(patch, nullptr, grid, r, c, 0, split, down.data(), across.data(),
                          byPatch.data(), nullptr, false);
        pastePatchColumns(patch + split * shape.height, nullptr, grid, r, c, split, shape.width,
                          down.data(), across.data(), byPatch.data(), nullptr, false);
      }
      EXPECT_TRUE(sameBits(byPatch, expected))
          << "patch by patch, " << describe(shape) << ", threads " << threads;
    }
  }
}

// The same patches (or their weights, one a patch) as a row-major picture stores them:
// positions and pixels swapped, an h-by-w patch a w-by-h one, patch c * rows + r at
// r * cols + c.
std::vector<double> storedTransposed(const std::vector<double>& values, const PatchGrid& grid) {
  const std::size_t per = values.size() / grid.count();  // M values a patch, or one weight
  const bool pixels = per == grid.patchValues() && per > 1;
  const std::size_t h = pixels ? grid.patch.height : 1, w = pixels ? grid.patch.width : 1;
  std::vector<double> swapped(values.size());
  for (std::size_t c = 0; c < grid.cols; ++c) {
    for (std::size_t r = 0; r < grid.rows; ++r) {
      for (std::size_t dx = 0; dx < w; ++dx) {
        for (std::size_t dy = 0; dy < h; ++dy) {
          swapped[(r * grid.cols + c) * per + dy * w + dx] =
              values[(c * grid.rows + r) * per + dx * h + dy];
        }
      }
    }
  }
  return swapped;
}

// A width-by-height picture in `grid`'s height-by-width layout.
std::vector<double> untransposed(const std::vector<double>& flipped, const PatchGrid& grid) {
  std::vector<double> back(flipped.size());
  for (std::size_t y = 0; y < grid.height; ++y) {
    for (std::size_t x = 0; x < grid.width; ++x) {
      back[y + x * grid.height] = flipped[x + y * grid.width];
    }
  }
  return back;
}

// The same patches stored transposed (a row-major picture's layout: positions and pixels
// swapped, an h-by-w patch a w-by-h one) and pasted rows of positions first give the
// transposed picture, bit for bit: both hosts take every pixel's patches in one geometric
// order.
TEST(Grid, PastingATransposedPictureRowsFirstGivesTheSameBits) {
  std::mt19937_64 rng(12);
  std::normal_distribution<double> value(0.0, 50.0);
  for (const PatchShape& shape : pastingShapes()) {
    const std::size_t h = shape.height, w = shape.width, M = shape.values();
    PatchGrid grid, transposed;
    ASSERT_TRUE(makeGrid(3 * h + 4, 4 * w + 3, shape, grid));
    ASSERT_TRUE(
        makeGrid(grid.width, grid.height, {w, h, shape.stepAcross, shape.stepDown}, transposed));
    std::vector<double> patches(grid.count() * M);
    for (double& v : patches) v = value(rng);
    const std::vector<double> swapped = storedTransposed(patches, grid);
    std::vector<std::size_t> coverage(pasteScratchSize(grid));
    std::vector<double> picture(grid.height * grid.width), flipped(picture.size());
    pasteAllPatches(patches.data(), grid, coverage.data(), picture.data(), 3);
    for (std::size_t threads : {1, 4}) {
      pasteAllPatches(swapped.data(), transposed, coverage.data(), flipped.data(), threads,
                      PasteOrder::kRowsFirst);
      EXPECT_TRUE(sameBits(untransposed(flipped, grid), picture))
          << describe(shape) << ", threads " << threads;
    }
  }
}

// Weighted pasting as documented, patch by patch in patch order: the k-th patch, of weight w,
// over a pixel whose weights so far sum to W makes its mean m + (v - m) * (w / (W + w)).
std::vector<double> referenceWeightedPaste(const std::vector<double>& patches,
                                           const std::vector<double>& weights,
                                           const PatchGrid& grid) {
  std::vector<double> means(grid.height * grid.width, 0.0), totals(means.size(), 0.0);
  const std::size_t h = grid.patch.height, w = grid.patch.width;
  for (std::size_t p = 0; p < grid.count(); ++p) {
    const std::size_t c = p / grid.rows, r = p % grid.rows;
    for (std::size_t dx = 0; dx < w; ++dx) {
      for (std::size_t dy = 0; dy < h; ++dy) {
        const std::size_t at = grid.top(r) + dy + (grid.left(c) + dx) * grid.height;
        const double v = patches[p * h * w + dx * h + dy], m = means[at];
        const bool first = totals[at] == 0.0;
        totals[at] += weights[p];
        means[at] = first ? v : v == m ? m : m + (v - m) * (weights[p] / totals[at]);
      }
    }
  }
  return means;
}

TEST(Grid, WeightedPastingTakesEveryPixelsPatchesInPatchOrder) {
  std::mt19937_64 rng(14);
  std::normal_distribution<double> value(0.0, 50.0);
  std::uniform_real_distribution<double> weight(0.01, 3.0);
  for (const PatchShape& shape : pastingShapes()) {
    const std::size_t h = shape.height, w = shape.width, M = shape.values();
    PatchGrid grid, transposed;
    ASSERT_TRUE(makeGrid(3 * h + 4, 4 * w + 3, shape, grid));
    ASSERT_TRUE(
        makeGrid(grid.width, grid.height, {w, h, shape.stepAcross, shape.stepDown}, transposed));
    std::vector<double> patches(grid.count() * M), weights(grid.count());
    for (double& v : patches) v = value(rng);
    for (double& v : weights) v = weight(rng);
    const std::vector<double> expected = referenceWeightedPaste(patches, weights, grid);
    // Patches that agree give their value back whatever their weights: cut and paste.
    std::vector<double> picture = randomPicture(grid.height, grid.width, rng), cut(patches.size());
    cutAllPatches(picture.data(), grid, cut.data(), 1);
    std::vector<std::size_t> coverage(pasteScratchSize(grid));
    std::vector<double> totals(totalsValues(picture.size()));
    // The same patches stored transposed, pasted rows of positions first.
    const std::vector<double> swapped = storedTransposed(patches, grid),
                              swappedWeights = storedTransposed(weights, grid);
    for (std::size_t threads : {1, 3, 7}) {
      std::vector<double> whole(expected.size(), -7.0), back(picture.size(), -7.0),
          flipped(picture.size());
      pasteWeightedPatches(patches.data(), weights.data(), grid, coverage.data(), totals.data(),
                           whole.data(), threads);
      EXPECT_TRUE(sameBits(whole, expected)) << describe(shape) << ", threads " << threads;
      pasteWeightedPatches(cut.data(), weights.data(), grid, coverage.data(), totals.data(),
                           back.data(), threads);
      EXPECT_TRUE(sameBits(back, picture)) << "cut, " << describe(shape);
      pasteWeightedPatches(swapped.data(), swappedWeights.data(), transposed, coverage.data(),
                           totals.data(), flipped.data(), threads, PasteOrder::kRowsFirst);
      EXPECT_TRUE(sameBits(untransposed(flipped, grid), expected))
          << "rows first, " << describe(shape);
    }
  }
}

// The mean at the ends of the range, whatever the order the two patches over a pixel come in.
TEST(Grid, PastingIsTheMeanOfInfinitiesAndHugeValues) {
  const double inf = std::numeric_limits<double>::infinity(), big = 1e308;
  struct Case {
    double first, second, mean;
  };
  for (const Case& c : {Case{inf, 1.0, inf}, Case{-inf, 1.0, -inf}, Case{inf, -inf, kNaN},
                        Case{big, -big, 0.0}, Case{big, big, big}, Case{kNaN, 1.0, kNaN},
                        Case{big, -big / 2, big / 4}, Case{-0.0, -0.0, -0.0}}) {
    for (bool swap : {false, true}) {
      // Two 2-by-2 patches on a 3-by-2 picture, step 1: they share the middle row.
      PatchGrid grid;
      ASSERT_TRUE(makeGrid(3, 2, PatchShape::square(2, 1), grid));
      std::vector<double> patches(8, 1.0);
      patches[1] = swap ? c.second : c.first;  // pixel (1, 0) of the first patch
      patches[4] = swap ? c.first : c.second;  // and of the second
      std::vector<std::size_t> coverage(pasteScratchSize(grid));
      std::vector<double> picture(6);
      pasteAllPatches(patches.data(), grid, coverage.data(), picture.data(), 1);
      EXPECT_TRUE(std::isnan(c.mean) ? std::isnan(picture[1]) : sameBits({picture[1]}, {c.mean}))
          << c.first << " and " << c.second << (swap ? " swapped" : "") << ": " << picture[1];
    }
  }
}

// Weights whose sum overflows still give the weighted mean, the same bits as the weights
// halved, in both orders.
TEST(Grid, WeightsOfAnySizeGiveTheWeightedMean) {
  const double most = std::numeric_limits<double>::max(), tiny = 5e-324;
  struct Case {
    double first, second;  // the two patches' weights
    double mean;           // of the values 1 and 3
  };
  for (const Case& c : {Case{1e308, 1e308, 2.0}, Case{most, most, 2.0}, Case{1.0, 1.0, 2.0},
                        Case{most, most / 3, 1.5}, Case{1e300, 3e300, 2.5}, Case{tiny, tiny, 2.0},
                        Case{most, tiny, 1.0}}) {
    for (bool rowsFirst : {false, true}) {
      // Two 2-by-2 patches down a 3-by-2 picture, step 1: they share the middle row.
      PatchGrid grid;
      ASSERT_TRUE(makeGrid(3, 2, PatchShape::square(2, 1), grid));
      const std::vector<double> patches = {1, 1, 1, 1, 3, 3, 3, 3};
      const double weights[2] = {c.first, c.second};
      std::vector<std::size_t> coverage(pasteScratchSize(grid));
      std::vector<double> totals(totalsValues(6)), picture(6);
      pasteWeightedPatches(patches.data(), weights, grid, coverage.data(), totals.data(),
                           picture.data(), 1,
                           rowsFirst ? PasteOrder::kRowsFirst : PasteOrder::kColumnsFirst);
      const double shared = picture[1];  // pixel (1, 0)
      EXPECT_NEAR(shared, c.mean, 1e-15) << c.first << " and " << c.second;
      const double scaledFirst = c.first / 2, scaledSecond = c.second / 2;
      if (c.first > 1.0 && c.second > 1.0) {
        // What the same weights halved give: the same bits.
        const double halved[2] = {scaledFirst, scaledSecond};
        std::vector<double> again(6);
        pasteWeightedPatches(patches.data(), halved, grid, coverage.data(), totals.data(),
                             again.data(), 1,
                             rowsFirst ? PasteOrder::kRowsFirst : PasteOrder::kColumnsFirst);
        EXPECT_TRUE(sameBits(again, picture)) << c.first << " and " << c.second;
      }
    }
  }
}

TEST(Grid, PositionsEndAtTheFarEdge) {
  PatchGrid grid;
  ASSERT_TRUE(makeGrid(19, 16, PatchShape::square(8, 3), grid));
  std::vector<std::size_t> tops, lefts;
  for (std::size_t r = 0; r < grid.rows; ++r) tops.push_back(grid.top(r));
  for (std::size_t c = 0; c < grid.cols; ++c) lefts.push_back(grid.left(c));
  EXPECT_EQ(tops, (std::vector<std::size_t>{0, 3, 6, 9, 11}));
  EXPECT_EQ(lefts, (std::vector<std::size_t>{0, 3, 6, 8}));
  // 4-by-6 patches every 3 down and 5 across.
  ASSERT_TRUE(makeGrid(19, 16, {4, 6, 3, 5}, grid));
  tops.clear();
  lefts.clear();
  for (std::size_t r = 0; r < grid.rows; ++r) tops.push_back(grid.top(r));
  for (std::size_t c = 0; c < grid.cols; ++c) lefts.push_back(grid.left(c));
  EXPECT_EQ(tops, (std::vector<std::size_t>{0, 3, 6, 9, 12, 15}));
  EXPECT_EQ(lefts, (std::vector<std::size_t>{0, 5, 10}));
}

}  // namespace
}  // namespace brivel::testing
