// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/module_call.hpp"

namespace brivel {
namespace {

using testing::outputOf;

// Runs the forward entry point and then the backward one with the same geometry, table and level,
// and checks that the patches come back. Two further tests hand made-up coefficients straight to
// the backward one at level 0, where values are only put in place. A table is column-major with
// one scan per column and holds pixel numbers counted from 1, while the geometry picks a column
// counted from 0. The helper here fills a table with D separate shuffles of 1 to M, so each column
// is a permutation and the round trip loses no pixel.
testhost::Array permutationTable(std::size_t M, std::size_t D, std::mt19937_64& rng) {
  std::vector<double> values(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    std::vector<double> column(M);
    for (std::size_t j = 0; j < M; ++j) column[j] = static_cast<double>(j + 1);
    std::shuffle(column.begin(), column.end(), rng);
    std::copy(column.begin(), column.end(), values.begin() + static_cast<std::ptrdiff_t>(d * M));
  }
  return testhost::makeReal(M, D, values);
}

TEST(Backward, ComplexFourPixelExampleComesBack) {
  auto patches = testhost::makeComplex(4, 1, {1, 2, 3, 4}, {0.5, 0, 0, 0});
  auto geometry = testhost::makeScalar(1);
  // Geometry 1 picks the second column, 1 3 2 4, so the scan takes pixel 3 before pixel 2; with
  // the first column, the identity, a mix-up of order could not show.
  auto table = testhost::makeReal(4, 2, {1, 2, 3, 4, 1, 3, 2, 4});
  auto level = testhost::makeScalar(2);
  auto coefficients = outputOf(Brivel_Forward_Complex_mexFunction,
                               {patches.get(), geometry.get(), table.get(), level.get()});
  auto back = outputOf(Brivel_Backward_Complex_mexFunction,
                       {coefficients.get(), geometry.get(), table.get(), level.get()});
  ASSERT_TRUE(mxIsComplex(back.get()));
  const double re[] = {1, 2, 3, 4};
  const double im[] = {0.5, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(testhost::realPart(back.get())[j], re[j], 2e-15);  // a few ulps
    EXPECT_NEAR(testhost::imagPart(back.get())[j], im[j], 2e-15);
  }
}

TEST(Backward, UndoesForwardForEveryPatchSizeAndLevel) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-255.0, 255.0);
  // The list runs from a negative level and none at all to infinity, so for small M many entries
  // ask for more passes than M values can give.
  const double levels[] = {-1, 0, 1, 2, 3, 5, 8, std::numeric_limits<double>::infinity()};
  for (std::size_t M = 1; M <= 40; ++M) {
    const std::size_t N = 5;
    const std::size_t D = 3;
    auto table = permutationTable(M, D, rng);
    std::vector<double> geometryValues(N);
    // The remainder lies in 0 to D - 1, the range of valid column numbers counted from 0.
    for (double& g : geometryValues) g = static_cast<double>(rng() % D);
    auto geometry = testhost::makeReal(1, N, geometryValues);
    std::vector<double> re(M * N);
    std::vector<double> im(M * N);
    for (double& v : re) v = value(rng);
    for (double& v : im) v = value(rng);
    for (double levelValue : levels) {
      auto level = testhost::makeScalar(levelValue);
      for (bool complex : {false, true}) {
        auto patches = complex ? testhost::makeComplex(M, N, re, im) : testhost::makeReal(M, N, re);
        auto coefficients = outputOf(Brivel_Forward_Complex_mexFunction,
                                     {patches.get(), geometry.get(), table.get(), level.get()});
        auto back = outputOf(Brivel_Backward_Complex_mexFunction,
                             {coefficients.get(), geometry.get(), table.get(), level.get()});
        // Checked in both directions: real coefficients must not grow an imaginary part, and
        // complex ones must keep theirs before imagPart reads it.
        ASSERT_EQ(mxIsComplex(back.get()), complex);
        const std::vector<double> backRe = testhost::realPart(back.get());
        for (std::size_t e = 0; e < M * N; ++e) {
          ASSERT_NEAR(backRe[e], re[e], 1e-12) << "M " << M << " level " << levelValue;
        }
        if (complex) {
          const std::vector<double> backIm = testhost::imagPart(back.get());
          for (std::size_t e = 0; e < M * N; ++e) ASSERT_NEAR(backIm[e], im[e], 1e-12);
        }
      }
    }
  }
}

TEST(Backward, LevelZeroOnlyScatters) {
  auto coefficients = testhost::makeReal(4, 2, {20, 10, 40, 30, 1, 2, 3, 4});
  auto geometry = testhost::makeReal(1, 2, {1, 0});
  auto table = testhost::makeReal(4, 2, {1, 2, 3, 4, 2, 1, 4, 3});
  auto level = testhost::makeScalar(0);
  auto out = outputOf(Brivel_Backward_Complex_mexFunction,
                      {coefficients.get(), geometry.get(), table.get(), level.get()});
  // Patch 1 uses column 1, which is 2 1 4 3: coefficient 20 goes to pixel 2, 10 to pixel 1, 40 to
  // pixel 4 and 30 to pixel 3. Patch 2 uses the identity and stays as it is.
  EXPECT_EQ(testhost::realPart(out.get()), (std::vector<double>{10, 20, 30, 40, 1, 2, 3, 4}));
}

TEST(Backward, PositionsANonPermutationColumnSkipsStartAtZeroThenCarryOver) {
  // Column 0 names pixels 1 and 2 twice each; column 1 is the identity. Patch 1 uses column 0
  // first: positions 3 and 4 have never been written and read 0; patch 2 (identity) writes
  // all; patch 3 (column 0 again) keeps patch 2's values at positions 3 and 4.
  auto coefficients = testhost::makeReal(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  auto geometry = testhost::makeReal(1, 3, {0, 1, 0});
  auto table = testhost::makeReal(4, 2, {1, 2, 1, 2, 1, 2, 3, 4});
  auto level = testhost::makeScalar(0);
  auto out = outputOf(Brivel_Backward_Complex_mexFunction,
                      {coefficients.get(), geometry.get(), table.get(), level.get()});
  // Where a column names a pixel twice, the later coefficient wins: patch 1 writes 1 and then 3 to
  // pixel 1, and patch 3 writes 9 and then 11.
  EXPECT_EQ(testhost::realPart(out.get()),
            (std::vector<double>{3, 4, 0, 0, 5, 6, 7, 8, 11, 12, 7, 8}));
}

}  // namespace
}  // namespace brivel
