// SPDX-License-Identifier: BSD-3-Clause
// Patches on a grid cut and pasted back exactly for every size and step; the denoising module
// equal, bit for bit, to the separate modules and pasting, for any thread count; its checks.
#include "core/denoise/denoise.hpp"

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
#include "support/system.hpp"

namespace brivel::testing {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> randomPicture(std::size_t height, std::size_t width, std::mt19937_64& rng) {
  std::normal_distribution<double> value(100.0, 30.0);
  std::vector<double> picture(height * width);
  for (double& v : picture) v = value(rng);
  return picture;
}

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

std::string describe(const PatchShape& s) {
  return std::to_string(s.height) + "x" + std::to_string(s.width) + " patches, steps " +
         std::to_string(s.stepDown) + " and " + std::to_string(s.stepAcross);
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

// The picture through the separate modules: brivel_patches, Pick_Dir (on the guide's
// patches when there is a guide), Brivel_Forward_Complex, Brivel_Keep (rule 5: by the
// guide's coefficients along the same directions), Brivel_Backward_Complex, Brivel_Paste
// (weighted: each patch by the inverse of what is left of it, computed here from its
// definition).
// Candidates 1 and 2 and the choice by the least expected error: the DCT's patches go
// through Brivel_Block_Transform instead, and the choice is made here from its definition
// (the least sum of Wiener gains of the guide's coefficients from `exempt` on, in order).
struct Stage {
  double rule = 3, value = 0, exempt = 0;
  bool weighted = false;
  const std::vector<double>* guide = nullptr;
  double candidates = 0;
  bool leastError = false;
};

double gainOf(double g, double s) {
  return s == 0.0 ? 1.0 : 1.0 / (1.0 + (s / std::fabs(g)) * (s / std::fabs(g)));
}

std::vector<double> throughTheModules(const std::vector<double>& picture, std::size_t height,
                                      std::size_t width, const Array& table,
                                      const PatchShape& shape, double k, double level,
                                      const Stage& stage) {
  PatchGrid grid;
  makeGrid(height, width, shape, grid);
  const std::size_t M = shape.values(), N = grid.count();
  const auto cut = [&](const std::vector<double>& from) {
    std::vector<double> values(N * M);
    cutAllPatches(from.data(), grid, values.data(), 1);
    return testhost::makeReal(M, N, values);
  };
  const Array patches = cut(picture);
  const Array guidePatches = cut(stage.guide != nullptr ? *stage.guide : picture);
  const Array kArg = testhost::makeScalar(k), levelArg = testhost::makeScalar(level),
              ruleArg = testhost::makeScalar(stage.rule),
              valueArg = testhost::makeScalar(stage.value),
              exemptArg = testhost::makeScalar(stage.exempt);
  const std::size_t D = testhost::shapeOf(table.get())[1];
  const Array dctKind = testhost::makeScalar(2), inverse = testhost::makeScalar(1),
              emptyLevel = testhost::makeReal(0, 0),
              size = testhost::makeReal(
                  1, 2, {static_cast<double>(shape.height), static_cast<double>(shape.width)});
  const auto dctOf = [&](const Array& of) {
    return testhost::realPart(
        outputOf(Brivel_Block_Transform_mexFunction, {of.get(), dctKind.get(), size.get()}).get());
  };
  // Every patch's candidate, counted from 0 (D: the DCT).
  std::vector<double> chosen(N, 0.0);
  if (stage.candidates == 2) {
    std::fill(chosen.begin(), chosen.end(), static_cast<double>(D));
  } else if (stage.leastError) {
    std::vector<double> best(N, 0.0);
    const std::size_t count = D + (stage.candidates == 1 ? 1 : 0);
    for (std::size_t d = 0; d < count; ++d) {
      std::vector<double> coefficients;
      if (d == D) {
        coefficients = dctOf(guidePatches);
      } else {
        const Array all = testhost::makeReal(1, N, std::vector<double>(N, static_cast<double>(d)));
        coefficients = testhost::realPart(
            outputOf(Brivel_Forward_Complex_mexFunction,
                     {guidePatches.get(), all.get(), table.get(), levelArg.get()})
                .get());
      }
      for (std::size_t p = 0; p < N; ++p) {
        double sum = 0.0;
        for (std::size_t j = static_cast<std::size_t>(stage.exempt); j < M; ++j) {
          sum += gainOf(coefficients[p * M + j], stage.value);
        }
        if (d == 0 || sum < best[p]) {
          best[p] = sum;
          chosen[p] = static_cast<double>(d);
        }
      }
    }
  } else {
    chosen = testhost::realPart(outputOf(Pick_Dir_mexFunction, {guidePatches.get(), table.get(),
                                                                kArg.get(), levelArg.get()})
                                    .get());
    for (double& v : chosen) v -= 1.0;
  }
  std::vector<double> geometry = chosen;
  for (double& v : geometry) v = v == static_cast<double>(D) ? 0.0 : v;  // DCT patches: any
  const Array g = testhost::makeReal(1, N, geometry);
  // A patch's coefficients by its candidate: the transform along its direction, or its DCT.
  const auto byCandidate = [&](const Array& along, const std::vector<double>& dct) {
    std::vector<double> values = testhost::realPart(along.get());
    for (std::size_t p = 0; p < N; ++p) {
      if (chosen[p] == static_cast<double>(D)) {
        std::copy(dct.begin() + static_cast<std::ptrdiff_t>(p * M),
                  dct.begin() + static_cast<std::ptrdiff_t>((p + 1) * M),
                  values.begin() + static_cast<std::ptrdiff_t>(p * M));
      }
    }
    return testhost::makeReal(M, N, values);
  };
  const bool dct = stage.candidates != 0;
  const Array c = byCandidate(outputOf(Brivel_Forward_Complex_mexFunction,
                                       {patches.get(), g.get(), table.get(), levelArg.get()}),
                              dct ? dctOf(patches) : std::vector<double>());
  const Array guideC =
      byCandidate(outputOf(Brivel_Forward_Complex_mexFunction,
                           {guidePatches.get(), g.get(), table.get(), levelArg.get()}),
                  dct ? dctOf(guidePatches) : std::vector<double>());
  const Array kept =
      stage.rule == 5 ? outputOf(Brivel_Keep_mexFunction, {c.get(), ruleArg.get(), valueArg.get(),
                                                           exemptArg.get(), guideC.get()})
                      : outputOf(Brivel_Keep_mexFunction,
                                 {c.get(), ruleArg.get(), valueArg.get(), exemptArg.get()});
  const Array back = byCandidate(
      outputOf(Brivel_Backward_Complex_mexFunction,
               {kept.get(), g.get(), table.get(), levelArg.get()}),
      dct ? testhost::realPart(
                outputOf(Brivel_Block_Transform_mexFunction,
                         {kept.get(), dctKind.get(), size.get(), emptyLevel.get(), inverse.get()})
                    .get())
          : std::vector<double>());
  std::vector<double> weights(N, 1.0);
  const std::vector<double> keptValues = testhost::realPart(kept.get()),
                            guideValues = testhost::realPart(guideC.get());
  for (std::size_t p = 0; p < N; ++p) {
    double left = 0.0;
    for (std::size_t j = 0; j < M; ++j) {
      if (stage.rule != 5) {
        left += keptValues[p * M + j] != 0.0 ? 1.0 : 0.0;
      } else if (static_cast<double>(j) < stage.exempt) {
        left += 1.0;
      } else {
        const double gain = gainOf(guideValues[p * M + j], stage.value);
        left += gain * gain;
      }
    }
    weights[p] = 1.0 / std::max(1.0, left);
  }
  const Array h = testhost::makeScalar(static_cast<double>(height)),
              w = testhost::makeScalar(static_cast<double>(width)),
              steps = testhost::makeReal(
                  1, 2,
                  {static_cast<double>(shape.stepDown), static_cast<double>(shape.stepAcross)}),
              weightArg = testhost::makeReal(1, N, weights);
  const Array pasted =
      stage.weighted
          ? outputOf(Brivel_Paste_mexFunction,
                     {back.get(), h.get(), w.get(), steps.get(), size.get(), weightArg.get()})
          : outputOf(Brivel_Paste_mexFunction,
                     {back.get(), h.get(), w.get(), steps.get(), size.get()});
  return testhost::realPart(pasted.get());
}

// D scans of M pixels: the identity, then random permutations.
Array scanTable(std::size_t M, std::size_t D, std::mt19937_64& rng) {
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<std::ptrdiff_t>(d * M);
    std::iota(first, first + static_cast<std::ptrdiff_t>(M), 1.0);
    if (d > 0) std::shuffle(first, first + static_cast<std::ptrdiff_t>(M), rng);
  }
  return testhost::makeReal(M, D, table);
}

TEST(Denoise, EqualsTheSeparateModulesWhateverTheThreads) {
  std::mt19937_64 rng(9);
  struct Case {
    std::size_t height, width;
    PatchShape shape;
    double k, level, rule, value, exempt;
  };
  const Case cases[] = {
      {23, 30, {4, 4, 1, 1}, 4, 9, 3, 30, 1},   {40, 33, {8, 8, 3, 3}, 8, 3, 4, 25, 0},
      {16, 16, {8, 8, 8, 8}, 2, 6, 1, 5, 1},    {9, 70, {4, 4, 2, 2}, 16, 2, 3, 0, 0},
      {100, 9, {2, 2, 1, 1}, 1, -1, 4, 10, 0},  {120, 130, {8, 8, 1, 1}, 8, 3, 3, 30, 1},
      {37, 41, {4, 8, 1, 1}, 4, 9, 3, 30, 1},   {41, 37, {8, 4, 2, 3}, 8, 3, 4, 25, 0},
      {30, 200, {2, 16, 2, 16}, 3, 9, 1, 6, 1}, {64, 66, {8, 8, 4, 1}, 8, 9, 3, 30, 1}};
  for (const Case& c : cases) {
    const PatchShape& shape = c.shape;
    const std::vector<double> picture = randomPicture(c.height, c.width, rng);
    const Array table = scanTable(shape.values(), 5, rng);
    setEnvironment("BRIVEL_NUM_THREADS", "1");
    const std::vector<double> expected = throughTheModules(
        picture, c.height, c.width, table, shape, c.k, c.level, Stage{c.rule, c.value, c.exempt});
    const Array p = testhost::makeReal(c.height, c.width, picture);
    const bool squareSteps = shape.stepDown == shape.stepAcross;
    // One step for both axes where they agree; a pair otherwise.
    const Array step = squareSteps ? testhost::makeScalar(static_cast<double>(shape.stepDown))
                                   : testhost::makeReal(1, 2,
                                                        {static_cast<double>(shape.stepDown),
                                                         static_cast<double>(shape.stepAcross)}),
                k = testhost::makeScalar(c.k), level = testhost::makeScalar(c.level),
                rule = testhost::makeScalar(c.rule), value = testhost::makeScalar(c.value),
                exempt = testhost::makeScalar(c.exempt),
                size = testhost::makeReal(
                    2, 1, {static_cast<double>(shape.height), static_cast<double>(shape.width)});
    for (const char* threads : {"1", "3", "8"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      // Square patches without the size: the table's rows give it.
      const Array out = shape.height == shape.width
                            ? outputOf(Brivel_Denoise_Picture_mexFunction,
                                       {p.get(), table.get(), step.get(), k.get(), level.get(),
                                        rule.get(), value.get(), exempt.get()})
                            : outputOf(Brivel_Denoise_Picture_mexFunction,
                                       {p.get(), table.get(), step.get(), k.get(), level.get(),
                                        rule.get(), value.get(), exempt.get(), size.get()});
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected))
          << c.height << "x" << c.width << ", " << describe(shape) << ", " << threads << " threads";
    }
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// Directions picked on a guide, Wiener shrinkage by it, weighted pasting, two stages, and the
// block's 2-D DCT as a candidate (alone, or beside the directions chosen by the least expected
// error) in one call: the separate modules' bits, whatever the threads.
TEST(Denoise, GuidesWienerWeightsTwoStagesAndTheDctEqualTheSeparateModules) {
  std::mt19937_64 rng(13);
  struct Case {
    std::size_t height, width;
    PatchShape shape;
    double rule, value, sigma;  // rule 6: value the first stage's threshold
    bool weighted;
    double first = 0, second = 0;  // the candidates: of two stages' first, and of the (last)
    bool leastError = false;
  };
  const Case cases[] = {{40, 47, {8, 8, 1, 1}, 3, 40, 0, false},
                        {40, 47, {8, 8, 3, 3}, 3, 40, 0, true},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, false},
                        {33, 38, {4, 8, 2, 3}, 5, 15, 0, true},
                        {30, 35, {8, 8, 1, 1}, 6, 45, 15, false},
                        {30, 35, {4, 4, 1, 2}, 6, 45, 15, true},
                        {30, 35, {8, 8, 4, 4}, 5, 0, 0, true},
                        // Wide enough for several strips of columns on 3 and 8 threads.
                        {48, 300, {8, 8, 1, 1}, 6, 45, 15, true},
                        {160, 260, {4, 8, 2, 3}, 5, 15, 0, true},
                        // The DCT and the choice by the least expected error.
                        {30, 35, {8, 8, 1, 1}, 3, 40, 0, false, 0, 2, false},
                        {30, 35, {4, 8, 2, 3}, 4, 25, 0, true, 0, 2, false},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, true, 0, 2, false},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, true, 0, 2, true},  // no choice left
                        {33, 38, {8, 8, 1, 1}, 5, 15, 0, false, 0, 0, true},
                        {33, 38, {4, 8, 1, 2}, 5, 15, 0, true, 0, 1, true},
                        {30, 35, {8, 8, 1, 1}, 5, 0, 0, true, 0, 1, true},
                        {30, 35, {8, 8, 1, 1}, 6, 40, 15, true, 2, 1, true},
                        {30, 35, {4, 4, 1, 2}, 6, 40, 15, false, 0, 1, true},
                        {30, 35, {8, 8, 2, 2}, 6, 40, 15, true, 2, 0, false},
                        {48, 300, {8, 8, 1, 1}, 6, 40, 15, true, 2, 1, true}};
  for (const Case& c : cases) {
    const PatchShape& shape = c.shape;
    const std::vector<double> picture = randomPicture(c.height, c.width, rng);
    std::vector<double> guide = picture;
    for (std::size_t i = 0; i < guide.size(); ++i) {
      guide[i] += 20.0 * std::sin(0.3 * static_cast<double>(i));
    }
    const Array table = scanTable(shape.values(), 6, rng);
    const double k = 6, level = 9, exempt = 1;
    setEnvironment("BRIVEL_NUM_THREADS", "1");
    std::vector<double> expected;
    if (c.rule == 6) {
      const std::vector<double> first =
          throughTheModules(picture, c.height, c.width, table, shape, k, level,
                            Stage{3, c.value, exempt, c.weighted, nullptr, c.first, false});
      expected =
          throughTheModules(picture, c.height, c.width, table, shape, k, level,
                            Stage{5, c.sigma, exempt, c.weighted, &first, c.second, c.leastError});
    } else {
      expected = throughTheModules(
          picture, c.height, c.width, table, shape, k, level,
          Stage{c.rule, c.value, exempt, c.weighted, &guide, c.second, c.leastError});
    }
    const Array p = testhost::makeReal(c.height, c.width, picture),
                g = c.rule == 6 ? testhost::makeReal(0, 0)
                                : testhost::makeReal(c.height, c.width, guide),
                step = testhost::makeReal(
                    1, 2,
                    {static_cast<double>(shape.stepDown), static_cast<double>(shape.stepAcross)}),
                size = testhost::makeReal(
                    1, 2, {static_cast<double>(shape.height), static_cast<double>(shape.width)}),
                value = c.rule == 6 ? testhost::makeReal(1, 2, {c.value, c.sigma})
                                    : testhost::makeScalar(c.value),
                kArg = testhost::makeScalar(k), levelArg = testhost::makeScalar(level),
                rule = testhost::makeScalar(c.rule), exemptArg = testhost::makeScalar(exempt),
                weighting = testhost::makeScalar(c.weighted ? 1 : 0),
                progress = testhost::makeScalar(0),
                candidates = c.rule == 6 ? testhost::makeReal(1, 2, {c.first, c.second})
                                         : testhost::makeScalar(c.second),
                choice = testhost::makeScalar(c.leastError ? 1 : 0);
    // Calls that take the defaults leave the last inputs out.
    const bool defaults = c.first == 0 && c.second == 0 && !c.leastError;
    for (const char* threads : {"1", "3", "8"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      const Array out =
          defaults
              ? outputOf(Brivel_Denoise_Picture_mexFunction,
                         {p.get(), table.get(), step.get(), kArg.get(), levelArg.get(), rule.get(),
                          value.get(), exemptArg.get(), size.get(), g.get(), weighting.get()})
              : outputOf(Brivel_Denoise_Picture_mexFunction,
                         {p.get(), table.get(), step.get(), kArg.get(), levelArg.get(), rule.get(),
                          value.get(), exemptArg.get(), size.get(), g.get(), weighting.get(),
                          progress.get(), candidates.get(), choice.get()});
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected))
          << "rule " << c.rule << ", candidates " << c.first << " " << c.second
          << (c.leastError ? ", least error" : "") << (c.weighted ? ", weighted, " : ", ")
          << describe(shape) << ", " << threads << " threads";
    }
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// The same calls in the core, on every CPU variant this machine runs and thread counts that
// split even small bands: the bits of the baseline variant on one thread.
TEST(Denoise, EveryOptionGivesTheSameBitsOnEveryVariant) {
  std::mt19937_64 rng(15);
  const std::size_t height = 150, width = 44;  // 147 rows of positions: three chunks a column
  const std::vector<double> picture = randomPicture(height, width, rng);
  std::vector<double> guide = picture;
  for (double& v : guide) v = 0.5 * v + 50.0;
  // Column-major values stored row by row, and back.
  const auto byRowsOf = [&](const std::vector<double>& values) {
    std::vector<double> rows(values.size());
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) rows[y * width + x] = values[y + x * height];
    return rows;
  };
  const auto byColumns = [&](const std::vector<double>& rows) {
    std::vector<double> values(rows.size());
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) values[y + x * height] = rows[y * width + x];
    return values;
  };
  const std::vector<double> pictureByRows = byRowsOf(picture), guideByRows = byRowsOf(guide);
  const Array tableArray = scanTable(32, 5, rng);
  const std::vector<double> table = testhost::realPart(tableArray.get());
  struct Case {
    KeepRule rule;
    double value;
    bool guided, weighted, twoStages;
    DenoiseCandidates candidates{};
    DenoiseCandidates firstCandidates{};
    bool leastError = false;
  };
  const DenoiseCandidates withDct{true, &entryOf(BlockKind::kDct)};
  const DenoiseCandidates dctAlone{false, &entryOf(BlockKind::kDct)};
  for (const Case& c :
       {Case{KeepRule::kHardThreshold, 40, true, true, false},
        Case{KeepRule::kWiener, 15, true, false, false},
        Case{KeepRule::kWiener, 15, true, true, false},
        Case{KeepRule::kHardThreshold, 45, false, true, true},
        Case{KeepRule::kSoftThreshold, 20, false, false, false},
        Case{KeepRule::kWiener, 15, true, true, false, withDct, {}, true},
        Case{KeepRule::kHardThreshold, 45, false, true, true, withDct, dctAlone, true}}) {
    DenoiseCall call;
    call.picture = picture.data();
    call.guide = c.guided ? guide.data() : nullptr;
    ASSERT_TRUE(makeGrid(height, width, {4, 8, 1, 3}, call.grid));
    call.table = table.data();
    call.D = 5;
    call.k = 6;
    call.level = 9;
    call.rule.M = 32;
    call.rule.rule = c.rule;
    call.rule.threshold = c.value;
    call.rule.exempt = 1;
    call.weighted = c.weighted;
    call.twoStages = c.twoStages;
    call.sigma = 15;
    call.candidates = c.candidates;
    call.firstCandidates = c.firstCandidates;
    call.leastError = c.leastError;
    std::vector<double> expected(height * width);
    {
      Execution one;
      DenoiseWorkspace workspace;
      ASSERT_TRUE(workspace.allocate(call, one));
      denoisePicture(call, expected.data(), workspace, one);
    }
    for (CpuVariant variant : kAllCpuVariants) {
      if (!cpuRuns(variant)) continue;
      for (std::size_t threads : {1, 3, 8}) {
        Execution execution;
        execution.threads = threads;
        execution.variant = variant;
        execution.splitSmallCalls = true;
        DenoiseWorkspace workspace;
        ASSERT_TRUE(workspace.allocate(call, execution));
        std::vector<double> out(height * width, -7.0);
        denoisePicture(call, out.data(), workspace, execution);
        EXPECT_TRUE(sameBits(out, expected))
            << cpuVariantName(variant) << ", " << threads << " threads, rule "
            << static_cast<int>(c.rule) << (c.weighted ? ", weighted" : "")
            << (c.twoStages ? ", two stages" : "");
        // The same picture stored row by row, as NumPy holds it: the same bits, stored so.
        DenoiseCall byRows = call;
        byRows.rowMajor = true;
        byRows.picture = pictureByRows.data();
        byRows.guide = c.guided ? guideByRows.data() : nullptr;
        DenoiseWorkspace rowsWorkspace;
        ASSERT_TRUE(rowsWorkspace.allocate(byRows, execution));
        std::vector<double> rowsOut(height * width, -7.0);
        denoisePicture(byRows, rowsOut.data(), rowsWorkspace, execution);
        EXPECT_TRUE(sameBits(byColumns(rowsOut), expected))
            << "row by row, " << cpuVariantName(variant) << ", " << threads << " threads, rule "
            << static_cast<int>(c.rule) << (c.weighted ? ", weighted" : "")
            << (c.twoStages ? ", two stages" : "");
      }
    }
  }
}

// Asked for, the module prints its progress as it passes tenths of its work, ending at 100%,
// and gives the same bits as without.
TEST(Denoise, PrintsItsProgressWithoutChangingTheResult) {
  std::mt19937_64 rng(16);
  const std::size_t height = 300, width = 1400;  // 8-by-8 patches: 1393 columns of positions
  const Array picture = testhost::makeReal(height, width, randomPicture(height, width, rng)),
              table = scanTable(64, 4, rng), one = testhost::makeScalar(1),
              k = testhost::makeScalar(8), level = testhost::makeScalar(9),
              rule = testhost::makeScalar(6), value = testhost::makeReal(1, 2, {70, 20}),
              empty = testhost::makeReal(0, 0);
  testhost::takePrinted();
  const Array quiet = outputOf(Brivel_Denoise_Picture_mexFunction,
                               {picture.get(), table.get(), one.get(), k.get(), level.get(),
                                rule.get(), value.get(), one.get()});
  EXPECT_EQ(testhost::takePrinted(), "");
  const Array told =
      outputOf(Brivel_Denoise_Picture_mexFunction,
               {picture.get(), table.get(), one.get(), k.get(), level.get(), rule.get(),
                value.get(), one.get(), empty.get(), empty.get(), empty.get(), one.get()});
  EXPECT_TRUE(sameBits(testhost::realPart(told.get()), testhost::realPart(quiet.get())));
  // One line a tenth passed (a tenth the calling thread did not see pass is left out),
  // rising, the last at 100% of both stages' columns of positions.
  const std::string printed = testhost::takePrinted();
  std::istringstream lines(printed);
  std::string line;
  std::vector<int> percents;
  const std::string prefix = "Brivel_Denoise_Picture: ";
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << printed;
    percents.push_back(std::stoi(line.substr(prefix.size())));
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_LE(percents.size(), 10u) << printed;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) &&
              std::adjacent_find(percents.begin(), percents.end()) == percents.end())
      << printed;
  EXPECT_NE(printed.find("100% (2786 of 2786 columns of patches)"), std::string::npos) << printed;
}

TEST(Denoise, ChecksItsArguments) {
  std::mt19937_64 rng(10);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  const Array table = scanTable(16, 2, rng);
  const Array one = testhost::makeScalar(1), four = testhost::makeScalar(4),
              five = testhost::makeScalar(5), two = testhost::makeScalar(2),
              three = testhost::makeScalar(3);
  const auto error = [](std::initializer_list<const mxArray*> inputs) {
    return errorOf(Brivel_Denoise_Picture_mexFunction, 1, inputs);
  };
  EXPECT_EQ(error({picture.get(), table.get(), one.get()}),
            "There are at least 7 input parameters required!");
  EXPECT_EQ(error({picture.get(), table.get(), five.get(), four.get(), two.get(), three.get(),
                   one.get()}),
            "The step (third input) must be a whole number from 1 to 4!");
  EXPECT_EQ(
      error({picture.get(), table.get(), one.get(), four.get(), two.get(), two.get(), one.get()}),
      "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold), 4 "
      "(soft threshold), 5 (Wiener shrinkage by the guide) or 6 (two stages)!");
  const Array small = testhost::makeReal(3, 8);
  EXPECT_EQ(
      error({small.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "The picture (first input) is smaller than a patch (4-by-4)!");
  const Array bent = testhost::makeReal(4, 1, {1, 1, 2, 3});
  EXPECT_EQ(
      error({picture.get(), bent.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "Column 1 of the Table is not a permutation of the pixels 1 to 4!");
  // h-by-w patches: the size must fit the table, the picture and the steps.
  const Array table8 = scanTable(8, 2, rng), twoByFour = testhost::makeReal(1, 2, {2, 4}),
              twoByThree = testhost::makeReal(1, 2, {2, 3}), zero = testhost::makeScalar(0),
              threeOne = testhost::makeReal(1, 2, {3, 1}), bare = testhost::makeReal(2, 2),
              eightByOne = testhost::makeReal(1, 2, {8, 1});
  const std::pair<std::string, std::string> shapes[] = {
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), twoByThree.get()}),
       "The patch size (ninth input) (2-by-3) does not fit the Table (second input): 8 rows!"},
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get()}),
       "The Table (second input) must have n^2 rows (n-by-n patches), or the patch size (ninth "
       "input) be given!"},
      {error({picture.get(), table8.get(), threeOne.get(), four.get(), two.get(), three.get(),
              one.get(), zero.get(), twoByFour.get()}),
       "The step (third input) must be from 1 to 2 down and from 1 to 4 across!"},
      {error({bare.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), twoByFour.get()}),
       "The picture (first input) is smaller than a patch (2-by-4)!"},
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), eightByOne.get(), bare.get(), zero.get(), one.get(), zero.get(),
              zero.get(), one.get()}),
       "There are at most 14 input parameters allowed!"},
  };
  for (const auto& [got, message] : shapes) {
    EXPECT_EQ(got, message);
  }
  // Guides, Wiener shrinkage, two stages and the weighting.
  const Array empty = testhost::makeReal(0, 0), five8 = testhost::makeScalar(5),
              six = testhost::makeScalar(6), pairValue = testhost::makeReal(1, 2, {30, 10}),
              guide = testhost::makeReal(8, 8, randomPicture(8, 8, rng)),
              huge = testhost::makeReal(8, 8, std::vector<double>(64, 1e153));
  // The first value out of bounds is the one named, wherever it is.
  std::vector<double> faulty = randomPicture(8, 8, rng);
  faulty[4 * 8 + 2] = std::numeric_limits<double>::infinity();
  faulty[6 * 8 + 1] = std::numeric_limits<double>::quiet_NaN();
  const Array withInfinity = testhost::makeReal(8, 8, faulty);
  faulty[4 * 8 + 2] = 0.0;
  faulty[5 * 8 + 7] = -1e154;
  const Array withLarge = testhost::makeReal(8, 8, faulty);
  const std::pair<std::string, std::string> guides[] = {
      {error({withInfinity.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
              one.get()}),
       "The picture (first input) holds a NaN or an infinite value at (3, 5)!"},
      {error({withLarge.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
              one.get()}),
       "The picture (first input) holds a value too large to transform at (8, 6): with 4-by-4 "
       "patches every value must be at most 1.676e+153 in size!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), five8.get(), one.get(),
              zero.get(), empty.get(), empty.get()}),
       "Wiener shrinkage (rule 5) needs a guide (tenth input)!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), six.get(),
              pairValue.get(), zero.get(), empty.get(), guide.get()}),
       "Two stages (rule 6) make their own guide: the guide (tenth input) must be empty!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), six.get(), one.get()}),
       "The value (seventh input) of two stages (rule 6) must be [threshold sigma]: the first "
       "stage's hard threshold and the noise sigma of the second's Wiener shrinkage!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), empty.get(), bare.get()}),
       "The guide (tenth input) must be empty or a real 8-by-8 picture, as the picture is!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              empty.get(), empty.get(), empty.get(), two.get()}),
       "The weighting (eleventh input) must be 0 (plain means) or 1 (a weight a patch)!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              empty.get(), empty.get(), empty.get(), empty.get(), two.get()}),
       "The progress (twelfth input) must be 0 (silent) or 1 (printed)!"},
      {error(
           {huge.get(), table.get(), one.get(), four.get(), two.get(), six.get(), pairValue.get()}),
       "The picture (first input) holds a value too large to transform at (1, 1): with 4-by-4 "
       "patches in two stages every value must be at most 4.19e+152 in size!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), five8.get(), one.get(),
              zero.get(), empty.get(), huge.get()}),
       ""},  // the guide's bound is the picture's
  };
  for (const auto& [got, message] : guides) {
    EXPECT_EQ(got, message);
  }
  // The candidates and the choice.
  const Array three8 = testhost::makeScalar(3), pairDct = testhost::makeReal(1, 2, {1, 1}),
              triple = testhost::makeReal(1, 3, {0, 0, 2}),
              firstDct = testhost::makeReal(1, 2, {2, 1});
  const auto choose = [&](const Array& rule, const Array& value, const Array& guideArg,
                          const Array& candidates, const Array& choice) {
    return error({picture.get(), table.get(), one.get(), four.get(), two.get(), rule.get(),
                  value.get(), zero.get(), empty.get(), guideArg.get(), empty.get(), empty.get(),
                  candidates.get(), choice.get()});
  };
  const std::pair<std::string, std::string> choices[] = {
      {choose(three, one, empty, three8, zero),
       "The candidates (thirteenth input) must be 0 (the Table's directions), 1 (those and the "
       "2-D DCT) or 2 (the 2-D DCT alone)!"},
      {choose(six, pairValue, empty, pairDct, one),
       "The first stage's candidates (thirteenth input) must be 0 (the Table's directions) or 2 "
       "(the 2-D DCT alone)!"},
      {choose(three, one, empty, pairDct, zero),
       "The candidates (thirteenth input) must be a real scalar!"},
      {choose(six, pairValue, empty, triple, zero),
       "The candidates (thirteenth input) of two stages must be one code (the second stage's) "
       "or [first second]!"},
      {choose(three, one, empty, zero, two),
       "The choice (fourteenth input) must be 0 (Pick_Dir's) or 1 (the least expected error)!"},
      {choose(three, one, empty, two, one),
       "The choice by the least expected error (fourteenth input) needs Wiener shrinkage (rule "
       "5 or 6)!"},
      {choose(five8, one, guide, one, zero),
       "The directions and the 2-D DCT (candidates 1, thirteenth input) need the choice by the "
       "least expected error (choice 1, fourteenth input)!"},
      {choose(six, pairValue, empty, one, zero),
       "The directions and the 2-D DCT (candidates 1, thirteenth input) need the choice by the "
       "least expected error (choice 1, fourteenth input)!"},
      {choose(six, pairValue, empty, firstDct, one), ""},
      {choose(three, one, empty, two, zero), ""},
      {choose(five8, one, guide, one, one), ""},
  };
  for (const auto& [got, message] : choices) {
    EXPECT_EQ(got, message);
  }
}

// Keeping, pasting and denoising read nothing in part: an array of more dimensions, a vector
// or a complex number where a scalar goes, a complex table, are refused with a message that
// names the argument, and so is a picture too large to transform.
TEST(Denoise, TheExperimentModulesRefuseWhatTheyWouldReadInPart) {
  std::mt19937_64 rng(11);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  const Array table = scanTable(16, 2, rng);
  const Array one = testhost::makeScalar(1), two = testhost::makeScalar(2),
              three = testhost::makeScalar(3), four = testhost::makeScalar(4),
              eight = testhost::makeScalar(8);
  const Array cube = testhost::makeArray({8, 8, 3}), pair = testhost::makeReal(1, 2, {4, 9}),
              imaginary = testhost::makeComplex(1, 1, {2}, {3});
  std::vector<double> tableValues = testhost::realPart(table.get());
  const Array complexTable = testhost::makeComplex(16, 2, tableValues, std::vector<double>(32, 1));
  const Array huge = testhost::makeReal(8, 8, std::vector<double>(64, 1e308));
  const Array patches = testhost::makeReal(16, 9), patchCube = testhost::makeArray({16, 3, 3});
  const auto keep = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Keep_mexFunction, 1, in);
  };
  const auto paste = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Paste_mexFunction, 1, in);
  };
  const auto denoise = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Denoise_Picture_mexFunction, 1, in);
  };
  const std::pair<std::string, std::string> cases[] = {
      {keep({cube.get(), one.get(), two.get()}),
       "The coefficients (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {keep({picture.get(), pair.get(), two.get()}),
       "The rule (second input) must be a real scalar!"},
      {keep({picture.get(), one.get(), imaginary.get()}),
       "The kept count or threshold (third input) must be a real scalar!"},
      {keep({picture.get(), one.get(), two.get(), pair.get()}),
       "The number of exempt coefficients (fourth input) must be a real scalar!"},
      {paste({patchCube.get(), eight.get(), eight.get(), four.get()}),
       "The patches (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {paste({patches.get(), pair.get(), eight.get(), two.get()}),
       "The height (second input) must be a real scalar!"},
      {paste({patches.get(), eight.get(), eight.get(), imaginary.get()}),
       "The step (fourth input) must be one real whole number, or two (down, across)!"},
      {paste({patches.get(), eight.get(), eight.get(), two.get(), imaginary.get()}),
       "The patch size (fifth input) must be one real whole number, or two (down, across)!"},
      {denoise({cube.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
       "The picture (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {denoise({picture.get(), complexTable.get(), one.get(), four.get(), two.get(), three.get(),
                one.get()}),
       "The Table (second input) must be real!"},
      {denoise(
           {picture.get(), table.get(), pair.get(), four.get(), two.get(), three.get(), one.get()}),
       "The step (third input) must be a whole number from 1 to 4!"},
      {denoise({picture.get(), table.get(), imaginary.get(), four.get(), two.get(), three.get(),
                one.get()}),
       "The step (third input) must be one real whole number, or two (down, across)!"},
      {denoise({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
                one.get(), one.get(), cube.get()}),
       "The patch size (ninth input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {denoise({picture.get(), table.get(), one.get(), imaginary.get(), two.get(), three.get(),
                one.get()}),
       "The number of kept coefficients (fourth input) must be a real scalar!"},
      {denoise(
           {picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), pair.get()}),
       "The kept count or threshold (seventh input) must be a real scalar!"},
      {denoise({huge.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
       "The picture (first input) holds a value too large to transform at (1, 1): with 4-by-4 "
       "patches every value must be at most 1.676e+153 in size!"},
  };
  for (const auto& [got, message] : cases) {
    EXPECT_EQ(got, message);
  }
}

}  // namespace
}  // namespace brivel::testing

namespace brivel::testing {
namespace {

// The typed settings both bindings fill: each fault found, first of several, its facts (the
// position in the picture's own layout) for each host to word.
TEST(Denoise, TypedSettingsNameTheirFirstFault) {
  using Kind = DenoiseFault::Kind;
  std::mt19937_64 rng(17);
  std::vector<double> picture = randomPicture(12, 10, rng), guide = picture;
  std::vector<double> table(std::size_t{16} * 2);
  for (std::size_t d = 0; d < 2; ++d) {
    for (std::size_t j = 0; j < 16; ++j)
      table[d * 16 + j] = static_cast<double>(d == 0 ? j + 1 : 16 - j);
  }
  const auto base = [&] {
    DenoiseSettings s;
    s.picture = picture.data();
    s.height = 12;
    s.width = 10;
    s.table = table.data();
    s.M = 16;
    s.D = 2;
    s.options.patch = PatchShape::square(4, 1);
    s.options.k = 4;
    s.options.level = 9;
    s.options.rule = 3;
    s.options.threshold = 30;
    s.options.exempt = 1;
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(DenoiseSettings&)> change;
    Kind kind;
    std::size_t row = 0, column = 0;
  };
  const std::vector<Case> cases = {
      {"rule 2", [](DenoiseSettings& s) { s.options.rule = 2; }, Kind::kRule},
      {"value NaN", [](DenoiseSettings& s) { s.options.threshold = std::nan(""); },
       Kind::kValueNaN},
      {"patch of 9", [](DenoiseSettings& s) { s.options.patch = PatchShape::square(3, 1); },
       Kind::kPatchValues},
      {"small picture", [](DenoiseSettings& s) { s.height = 3; }, Kind::kSmallerThanPatch},
      {"Wiener alone", [](DenoiseSettings& s) { s.options.rule = 5; }, Kind::kWienerWithoutGuide},
      {"two stages, guided",
       [&](DenoiseSettings& s) {
         s.options.rule = 6;
         s.guide = guide.data();
         s.guideHeight = 12;
         s.guideWidth = 10;
       },
       Kind::kTwoStagesWithGuide},
      {"guide of another shape",
       [&](DenoiseSettings& s) {
         s.guide = guide.data();
         s.guideHeight = 10;
         s.guideWidth = 12;
       },
       Kind::kGuideShape},
      {"NaN, column-major", [&](DenoiseSettings&) { picture[3 * 12 + 5] = kNaN; },
       Kind::kPictureNotFinite, 5, 3},
      {"NaN, row-major",
       [&](DenoiseSettings& s) {
         s.rowMajor = true;
         picture[5 * 10 + 3] = kNaN;
       },
       Kind::kPictureNotFinite, 5, 3},
      {"too large in two stages",
       [&](DenoiseSettings& s) {
         s.options.rule = 6;
         s.options.sigma = 20;
         picture[7] = 1e153;
       },
       Kind::kPictureTooLarge, 7, 0},
      {"table entry", [&](DenoiseSettings&) { table[16 + 4] = 17; }, Kind::kTableEntry, 4, 1},
      {"not a permutation", [&](DenoiseSettings&) { table[16 + 4] = 1; },
       Kind::kTableNotPermutation, 0, 1},
      {"negative threshold", [](DenoiseSettings& s) { s.options.threshold = -1; },
       Kind::kNegativeValue},
      {"negative sigma",
       [](DenoiseSettings& s) {
         s.options.rule = 6;
         s.options.sigma = -1;
       },
       Kind::kNegativeSigma},
      {"negative exempt", [](DenoiseSettings& s) { s.options.exempt = -1; }, Kind::kNegativeExempt},
  };
  const std::vector<double> cleanPicture = picture, cleanTable = table;
  for (const Case& c : cases) {
    picture = cleanPicture;
    table = cleanTable;
    DenoiseSettings settings = base();
    c.change(settings);
    DenoiseCall call;
    DenoiseFault fault;
    EXPECT_FALSE(makeDenoiseCall(settings, call, fault)) << c.what;
    EXPECT_EQ(fault.kind, c.kind) << c.what;
    EXPECT_EQ(fault.row, c.row) << c.what;
    EXPECT_EQ(fault.column, c.column) << c.what;
  }
  // Two faults: the rule's comes first, then the picture's before the table's.
  picture = cleanPicture;
  table = cleanTable;
  DenoiseSettings settings = base();
  picture[0] = kNaN;
  table[0] = 99;
  DenoiseCall call;
  DenoiseFault fault;
  EXPECT_FALSE(makeDenoiseCall(settings, call, fault));
  EXPECT_EQ(fault.kind, Kind::kPictureNotFinite);
  settings.options.rule = 7;
  EXPECT_FALSE(makeDenoiseCall(settings, call, fault));
  EXPECT_EQ(fault.kind, Kind::kRule);
  picture = cleanPicture;
  table = cleanTable;
  EXPECT_TRUE(makeDenoiseCall(base(), call, fault));
  EXPECT_EQ(call.grid.count(), 9u * 7u);
}

}  // namespace
}  // namespace brivel::testing
