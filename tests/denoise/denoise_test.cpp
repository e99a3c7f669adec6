// SPDX-License-Identifier: BSD-3-Clause
// Patches on a grid cut and pasted back exactly for every size and step; the denoising module
// equal, bit for bit, to the separate modules and pasting, for any thread count; its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/grid.hpp"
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

TEST(Grid, CutThenPasteGivesThePictureBackForEverySizeAndStep) {
  std::mt19937_64 rng(8);
  for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    for (std::size_t height : {n, n + 1, 2 * n + 3, std::size_t{37}}) {
      for (std::size_t width : {n, 3 * n - 1, std::size_t{29}}) {
        std::vector<double> picture = randomPicture(height, width, rng);
        picture[0] = -0.0;
        for (std::size_t step = 1; step <= n; ++step) {
          PatchGrid grid;
          ASSERT_TRUE(makeGrid(height, width, n, step, grid));
          std::vector<double> patches(grid.count() * n * n);
          cutAllPatches(picture.data(), grid, patches.data(), 3);
          std::vector<double> back(height * width, -7.0);
          std::vector<std::size_t> coverage(pasteScratchSize(grid));
          pasteAllPatches(patches.data(), grid, coverage.data(), back.data(), 3);
          EXPECT_TRUE(sameBits(back, picture))
              << height << "x" << width << ", n " << n << ", step " << step;
        }
      }
    }
  }
  PatchGrid grid;
  EXPECT_FALSE(makeGrid(7, 9, 8, 1, grid));  // smaller than a patch
  EXPECT_FALSE(makeGrid(9, 9, 8, 9, grid));  // step beyond n
  EXPECT_FALSE(makeGrid(9, 9, 8, 0, grid));
}

// Pasting as documented, patch by patch in patch order: the k-th patch over a pixel makes its
// mean m + (v - m) / k, the first sets it, a value equal to m leaves it.
std::vector<double> referencePaste(const std::vector<double>& patches, const PatchGrid& grid) {
  std::vector<double> means(grid.height * grid.width, 0.0);
  std::vector<std::size_t> taken(means.size(), 0);
  const std::size_t n = grid.n;
  for (std::size_t p = 0; p < grid.count(); ++p) {
    const std::size_t c = p / grid.rows, r = p % grid.rows;
    for (std::size_t dx = 0; dx < n; ++dx) {
      for (std::size_t dy = 0; dy < n; ++dy) {
        const std::size_t at = grid.top(r) + dy + (grid.left(c) + dx) * grid.height;
        const std::size_t k = ++taken[at];
        const double v = patches[p * n * n + dx * n + dy], m = means[at];
        means[at] = k == 1 ? v : v == m ? m : m + (v - m) / static_cast<double>(k);
      }
    }
  }
  return means;
}

TEST(Grid, PastingTakesEveryPixelsPatchesInPatchOrder) {
  std::mt19937_64 rng(10);
  std::normal_distribution<double> value(0.0, 50.0);
  // n = 18: patches wider than one sweep of pasting takes.
  for (std::size_t n : {std::size_t{2}, std::size_t{5}, std::size_t{8}, std::size_t{18}}) {
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, n}) {
      PatchGrid grid;
      ASSERT_TRUE(makeGrid(3 * n + 4, 4 * n + 3, n, step, grid));
      std::vector<double> patches(grid.count() * n * n);
      for (double& v : patches) v = value(rng);      // patches that disagree everywhere
      if (step < n) patches[step] = patches[n * n];  // but the first two on pixel (step, 0)
      const std::vector<double> expected = referencePaste(patches, grid);
      std::vector<std::size_t> down(2 * grid.height);
      coverageDown(grid, down.data());
      std::vector<std::size_t> coverage(pasteScratchSize(grid));
      for (std::size_t threads : {1, 3, 7}) {
        std::vector<double> whole(expected.size(), -7.0);
        pasteAllPatches(patches.data(), grid, coverage.data(), whole.data(), threads);
        EXPECT_TRUE(sameBits(whole, expected))
            << "n " << n << ", step " << step << ", threads " << threads;
        // Two columns of positions at a time, as the denoiser's bands take them.
        std::vector<double> banded(expected.size(), -7.0);
        for (std::size_t c = 0; c < grid.cols; c += 2) {
          const std::size_t last = std::min(grid.cols, c + 2);
          addPatches(patches.data() + c * grid.rows * n * n, grid, c, last, down.data(),
                     banded.data(), threads);
        }
        EXPECT_TRUE(sameBits(banded, expected))
            << "bands, n " << n << ", step " << step << ", threads " << threads;
      }
    }
  }
}

// The same patches stored transposed (a row-major picture's layout: positions and pixels
// swapped) and pasted rows of positions first give the transposed picture, bit for bit: both
// hosts take every pixel's patches in one geometric order.
TEST(Grid, PastingATransposedPictureRowsFirstGivesTheSameBits) {
  std::mt19937_64 rng(12);
  std::normal_distribution<double> value(0.0, 50.0);
  for (std::size_t n : {std::size_t{3}, std::size_t{8}}) {
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, n}) {
      PatchGrid grid, transposed;
      ASSERT_TRUE(makeGrid(3 * n + 4, 4 * n + 3, n, step, grid));
      ASSERT_TRUE(makeGrid(grid.width, grid.height, n, step, transposed));
      std::vector<double> patches(grid.count() * n * n), swapped(patches.size());
      for (double& v : patches) v = value(rng);
      for (std::size_t c = 0; c < grid.cols; ++c) {
        for (std::size_t r = 0; r < grid.rows; ++r) {
          for (std::size_t dx = 0; dx < n; ++dx) {
            for (std::size_t dy = 0; dy < n; ++dy) {
              swapped[(r * grid.cols + c) * n * n + dy * n + dx] =
                  patches[(c * grid.rows + r) * n * n + dx * n + dy];
            }
          }
        }
      }
      std::vector<std::size_t> coverage(pasteScratchSize(grid));
      std::vector<double> picture(grid.height * grid.width), flipped(picture.size());
      pasteAllPatches(patches.data(), grid, coverage.data(), picture.data(), 3);
      for (std::size_t threads : {1, 4}) {
        pasteAllPatches(swapped.data(), transposed, coverage.data(), flipped.data(), threads,
                        PasteOrder::kRowsFirst);
        std::vector<double> back(picture.size());
        for (std::size_t y = 0; y < grid.height; ++y) {
          for (std::size_t x = 0; x < grid.width; ++x) {
            back[y + x * grid.height] = flipped[x + y * grid.width];
          }
        }
        EXPECT_TRUE(sameBits(back, picture))
            << "n " << n << ", step " << step << ", threads " << threads;
      }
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
      ASSERT_TRUE(makeGrid(3, 2, 2, 1, grid));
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

TEST(Grid, PositionsEndAtTheFarEdge) {
  PatchGrid grid;
  ASSERT_TRUE(makeGrid(19, 16, 8, 3, grid));
  std::vector<std::size_t> tops, lefts;
  for (std::size_t r = 0; r < grid.rows; ++r) tops.push_back(grid.top(r));
  for (std::size_t c = 0; c < grid.cols; ++c) lefts.push_back(grid.left(c));
  EXPECT_EQ(tops, (std::vector<std::size_t>{0, 3, 6, 9, 11}));
  EXPECT_EQ(lefts, (std::vector<std::size_t>{0, 3, 6, 8}));
}

// The picture through the separate modules: brivel_patches, Pick_Dir, Brivel_Forward_Complex,
// Brivel_Keep, Brivel_Backward_Complex, Brivel_Paste.
std::vector<double> throughTheModules(const std::vector<double>& picture, std::size_t height,
                                      std::size_t width, const Array& table, std::size_t n,
                                      std::size_t step, double k, double level, double rule,
                                      double value, double exempt) {
  PatchGrid grid;
  makeGrid(height, width, n, step, grid);
  std::vector<double> cut(grid.count() * n * n);
  cutAllPatches(picture.data(), grid, cut.data(), 1);
  const Array patches = testhost::makeReal(n * n, grid.count(), cut);
  const Array kArg = testhost::makeScalar(k), levelArg = testhost::makeScalar(level),
              ruleArg = testhost::makeScalar(rule), valueArg = testhost::makeScalar(value),
              exemptArg = testhost::makeScalar(exempt);
  const Array d =
      outputOf(Pick_Dir_mexFunction, {patches.get(), table.get(), kArg.get(), levelArg.get()});
  std::vector<double> geometry = testhost::realPart(d.get());
  for (double& g : geometry) g -= 1.0;
  const Array g = testhost::makeReal(1, grid.count(), geometry);
  const Array c = outputOf(Brivel_Forward_Complex_mexFunction,
                           {patches.get(), g.get(), table.get(), levelArg.get()});
  const Array kept =
      outputOf(Brivel_Keep_mexFunction, {c.get(), ruleArg.get(), valueArg.get(), exemptArg.get()});
  const Array back = outputOf(Brivel_Backward_Complex_mexFunction,
                              {kept.get(), g.get(), table.get(), levelArg.get()});
  const Array h = testhost::makeScalar(static_cast<double>(height)),
              w = testhost::makeScalar(static_cast<double>(width)),
              s = testhost::makeScalar(static_cast<double>(step));
  const Array pasted = outputOf(Brivel_Paste_mexFunction, {back.get(), h.get(), w.get(), s.get()});
  return testhost::realPart(pasted.get());
}

Array scanTable(std::size_t n, std::size_t D, std::mt19937_64& rng) {
  std::vector<double> table(n * n * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<long>(d * n * n);
    std::iota(first, first + static_cast<long>(n * n), 1.0);
    if (d > 0) std::shuffle(first, first + static_cast<long>(n * n), rng);
  }
  return testhost::makeReal(n * n, D, table);
}

TEST(Denoise, EqualsTheSeparateModulesWhateverTheThreads) {
  std::mt19937_64 rng(9);
  struct Case {
    std::size_t height, width, n, step;
    double k, level, rule, value, exempt;
  };
  const Case cases[] = {{23, 30, 4, 1, 4, 9, 3, 30, 1},  {40, 33, 8, 3, 8, 3, 4, 25, 0},
                        {16, 16, 8, 8, 2, 6, 1, 5, 1},   {9, 70, 4, 2, 16, 2, 3, 0, 0},
                        {100, 9, 2, 1, 1, -1, 4, 10, 0}, {120, 130, 8, 1, 8, 3, 3, 30, 1}};
  for (const Case& c : cases) {
    const std::vector<double> picture = randomPicture(c.height, c.width, rng);
    const Array table = scanTable(c.n, 5, rng);
    setEnvironment("BRIVEL_NUM_THREADS", "1");
    const std::vector<double> expected = throughTheModules(
        picture, c.height, c.width, table, c.n, c.step, c.k, c.level, c.rule, c.value, c.exempt);
    const Array p = testhost::makeReal(c.height, c.width, picture);
    const Array step = testhost::makeScalar(static_cast<double>(c.step)),
                k = testhost::makeScalar(c.k), level = testhost::makeScalar(c.level),
                rule = testhost::makeScalar(c.rule), value = testhost::makeScalar(c.value),
                exempt = testhost::makeScalar(c.exempt);
    for (const char* threads : {"1", "3", "8"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      const Array out = outputOf(Brivel_Denoise_Picture_mexFunction,
                                 {p.get(), table.get(), step.get(), k.get(), level.get(),
                                  rule.get(), value.get(), exempt.get()});
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected))
          << c.height << "x" << c.width << ", n " << c.n << ", step " << c.step << ", " << threads
          << " threads";
    }
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

TEST(Denoise, ChecksItsArguments) {
  std::mt19937_64 rng(10);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  const Array table = scanTable(4, 2, rng);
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
      "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold) or 4 "
      "(soft threshold)!");
  const Array small = testhost::makeReal(3, 8);
  EXPECT_EQ(
      error({small.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "The picture (first input) is smaller than a patch (4-by-4)!");
  const Array bent = testhost::makeReal(4, 1, {1, 1, 2, 3});
  EXPECT_EQ(
      error({picture.get(), bent.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "Column 1 of the Table is not a permutation of the pixels 1 to 4!");
}

// Keeping, pasting and denoising read nothing in part: an array of more dimensions, a vector
// or a complex number where a scalar goes, a complex table, are refused with a message that
// names the argument, and so is a picture too large to transform.
TEST(Denoise, TheExperimentModulesRefuseWhatTheyWouldReadInPart) {
  std::mt19937_64 rng(11);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  const Array table = scanTable(4, 2, rng);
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
       "The step (fourth input) must be a real scalar!"},
      {denoise({cube.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
       "The picture (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {denoise({picture.get(), complexTable.get(), one.get(), four.get(), two.get(), three.get(),
                one.get()}),
       "The Table (second input) must be real!"},
      {denoise(
           {picture.get(), table.get(), pair.get(), four.get(), two.get(), three.get(), one.get()}),
       "The step (third input) must be a real scalar!"},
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
