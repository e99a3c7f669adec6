// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "support/module_call.hpp"

namespace brivel {
namespace {

using testing::outputOf;

// Checks the forward module, which reorders each patch by the table column its direction value
// selects and then applies the Haar analysis to the real and imaginary planes separately. One test
// uses coefficients worked out by hand, one compares every patch with gatherByDirection followed
// by haarForward, and one turns the transform off to show the reordering alone. Unlike the results
// of the direction choice, direction values here count from 0.
const double r2 = std::sqrt(2.0);

TEST(Forward, ComplexFourPixelExample) {
  // The value 1 selects the second column, [1 3 2 4].
  auto patches = testhost::makeComplex(4, 1, {1, 2, 3, 4}, {0.5, 0, 0, 0});
  auto geometry = testhost::makeScalar(1);
  auto table = testhost::makeReal(4, 2, {1, 2, 3, 4, 1, 3, 2, 4});
  auto level = testhost::makeScalar(2);
  auto out = outputOf(Brivel_Forward_Complex_mexFunction,
                      {patches.get(), geometry.get(), table.get(), level.get()});
  ASSERT_TRUE(mxIsComplex(out.get()));
  const std::vector<double> re = testhost::realPart(out.get());
  const std::vector<double> im = testhost::imagPart(out.get());
  // The gathered real plane is [1 3 2 4]. Level 1 gives sums 4/r2 and 6/r2 and differences -r2 and
  // -r2; level 2 turns the sums into 5 and -1. The coarsest values come first.
  const double expectedRe[] = {5, -1, -r2, -r2};
  // The lone 0.5 stays in front after the gather. Level 1 gives sum and difference 0.5/r2 = r2/4,
  // and level 2 splits that sum into 0.25 and 0.25.
  const double expectedIm[] = {0.25, 0.25, r2 / 4, 0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(re[j], expectedRe[j], 1e-15);
    EXPECT_NEAR(im[j], expectedIm[j], 1e-15);
  }
}

TEST(Forward, EachColumnIsTheKernelOfItsGatheredPatch) {
  // Bit-for-bit: gather along the patch's direction value (whole and fractional), then the
  // analysis kernel, on each plane.
  const std::size_t M = 6;
  const std::size_t N = 4;
  std::vector<double> re(M * N);
  std::vector<double> im(M * N);
  for (std::size_t e = 0; e < M * N; ++e) {
    re[e] = std::sin(1.0 + static_cast<double>(e));
    im[e] = std::cos(2.0 * static_cast<double>(e));
  }
  const std::vector<double> tableValues = {1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 2, 4, 6, 1, 3, 5};
  const std::vector<double> geometryValues = {0, 2, 1, 0.5};
  for (bool complex : {false, true}) {
    for (int level : {-1, 0, 1, 2, 3, 9}) {
      auto patches = complex ? testhost::makeComplex(M, N, re, im) : testhost::makeReal(M, N, re);
      auto geometry = testhost::makeReal(1, N, geometryValues);
      auto table = testhost::makeReal(M, 3, tableValues);
      // For level -1 the module receives -0.3, which truncates to 0, while the kernel below gets
      // -1; both must only reorder.
      auto levelArray = testhost::makeScalar(level + 0.7);  // truncated toward zero
      auto out = outputOf(Brivel_Forward_Complex_mexFunction,
                          {patches.get(), geometry.get(), table.get(), levelArray.get()});
      ASSERT_EQ(mxIsComplex(out.get()), complex);
      const std::vector<double> outRe = testhost::realPart(out.get());
      const std::vector<double> outIm = testhost::imagPart(out.get());
      for (std::size_t i = 0; i < N; ++i) {
        std::vector<double> expected(M);
        gatherByDirection(re.data() + i * M, M, tableValues.data(), geometryValues[i],
                          expected.data());
        haarForward(expected.data(), M, level);
        EXPECT_TRUE(testing::sameBits(
            expected, std::vector<double>(outRe.begin() + i * M, outRe.begin() + (i + 1) * M)));
        if (complex) {
          gatherByDirection(im.data() + i * M, M, tableValues.data(), geometryValues[i],
                            expected.data());
          haarForward(expected.data(), M, level);
          EXPECT_TRUE(testing::sameBits(
              expected, std::vector<double>(outIm.begin() + i * M, outIm.begin() + (i + 1) * M)));
        }
      }
    }
  }
}

TEST(Forward, LevelZeroOnlyReorders) {
  auto patches = testhost::makeReal(4, 2, {10, 20, 30, 40, 1, 2, 3, 4});
  auto geometry = testhost::makeReal(1, 2, {1, 0});
  auto table = testhost::makeReal(4, 2, {1, 2, 3, 4, 2, 1, 4, 3});
  for (double level : {0.0, -5.0, -0.9}) {
    auto l = testhost::makeScalar(level);
    auto out = outputOf(Brivel_Forward_Complex_mexFunction,
                        {patches.get(), geometry.get(), table.get(), l.get()});
    // Direction 1 selects [2 1 4 3], so the first patch has its pairs swapped; direction 0 leaves
    // the second as it was.
    EXPECT_EQ(testhost::realPart(out.get()), (std::vector<double>{20, 10, 40, 30, 1, 2, 3, 4}));
  }
}

}  // namespace
}  // namespace brivel
