// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/haar.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace brivel {
namespace {

// Tests the in-place Haar transforms, their out-of-place forms and the pass count that both share.
// Two plain loops, literalForward and interleavingInverse, serve as references and must be matched
// exactly, as must the baseline variant by the other CPU variants. Worked examples and round trips
// are compared within a tolerance, because dividing by sqrt(2) rounds. The random inputs come from
// generators with fixed seeds, so a failing case can be run again.
const double r2 = std::sqrt(2.0);

// The analysis loop written out literally, as documented: the stop rule compares the new
// half-length with n / 2^level after every pass.
void literalForward(double* x, std::ptrdiff_t n, int level) {
  std::vector<double> s(static_cast<std::size_t>(n));
  const double stop = static_cast<double>(n) / std::pow(2.0, static_cast<double>(level));
  // Levels of 0 and below give a stop of at least n and leave x as it is. The negated comparison
  // also returns on NaN, which 0 / 0 gives for n = 0 when the power underflows to 0.
  if (!(static_cast<double>(n) > stop)) return;
  std::ptrdiff_t len = n;
  std::ptrdiff_t half = 0;
  // For n = 6 and level 2 the stop is 1.5: the first pass leaves half = 3, which is above it, and
  // the second takes a run of 3 to half = 1 and ends the loop.
  do {
    half = len / 2;
    if (half > 0) {
      const double r = std::sqrt(2.0);
      for (std::ptrdiff_t i = 0; i < half; ++i) {
        // The results go through s because writing a difference straight to x[half + i] would
        // destroy a value that a later pair still has to read.
        s[i] = (x[2 * i] + x[2 * i + 1]) / r;
        s[half + i] = (x[2 * i] - x[2 * i + 1]) / r;
      }
    }
    // An odd run's last value is not copied, so it stays where it is: in a run of 3 only the first
    // two values change.
    for (std::ptrdiff_t i = 0; i < 2 * half; ++i) x[i] = s[i];
    len = half;
  } while (static_cast<double>(half) > stop);
}

// The interleaving synthesis, valid where n is a multiple of 2^level.
void interleavingInverse(double* x, std::ptrdiff_t n, int level) {
  std::vector<double> s(static_cast<std::size_t>(n));
  // The length of the coarsest run, from which each pass doubles: n = 12 and level 2 give 3, then
  // 6, then 12. If n were not a multiple, this could truncate to 0, and doubling 0 never reaches
  // n.
  auto a = static_cast<std::ptrdiff_t>(static_cast<double>(n) /
                                       std::pow(2.0, static_cast<double>(level)));
  if (a >= n) return;
  do {
    if (a > 0) {
      const double r = std::sqrt(2.0);
      for (std::ptrdiff_t i = 0; i < a; ++i) {
        s[2 * i] = (x[i] + x[a + i]) / r;
        s[2 * i + 1] = (x[i] - x[a + i]) / r;
      }
    }
    a *= 2;
    for (std::ptrdiff_t i = 0; i < a; ++i) x[i] = s[i];
  } while (a < n);
}

std::vector<double> randomVector(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::vector<double> v(n);
  for (double& e : v) e = value(rng);
  return v;
}

// One row of the example tables for either direction; the name appears only in failure messages.
struct KernelCase {
  const char* name;
  std::vector<double> input;
  int level;
  std::vector<double> expected;
};

std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
  return v;
}

TEST(HaarForward, DocumentedExamples) {
  // The expected result for level 5 as well as level 3: at level 5 the stop is 0.25, so a fourth
  // pass runs on a single value, has half = 0 and changes nothing.
  std::vector<double> ramp8Level3 = ramp(8);
  literalForward(ramp8Level3.data(), 8, 3);
  const KernelCase cases[] = {
      {"level 1", {1, 2, 3, 4}, 1, {3 / r2, 7 / r2, -1 / r2, -1 / r2}},
      {"level 2", {1, 2, 3, 4}, 2, {5, -2, -1 / r2, -1 / r2}},
      {"odd second run", {1, 2, 3, 4, 5, 6}, 2, {5, -2, 11 / r2, -1 / r2, -1 / r2, -1 / r2}},
      {"level 0", {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
      {"negative level", {1, 2, 3, 4}, -3, {1, 2, 3, 4}},
      {"n = 0", {}, 4, {}},
      {"n = 1", {7}, 1, {7}},
      {"n = 1, huge level", {7}, INT_MAX, {7}},
      {"0..7 level 3", ramp(8), 3, ramp8Level3},
      {"0..7 level 5", ramp(8), 5, ramp8Level3},
      {"most negative level", {1, 2, 3, 4}, INT_MIN, {1, 2, 3, 4}},
  };
  for (const KernelCase& c : cases) {
    std::vector<double> x = c.input;
    haarForward(x.data(), x.size(), c.level);
    ASSERT_EQ(x.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(x[i], c.expected[i], 1e-13) << c.name << " at " << i;
    }
  }
  // The level-3 result of 0..7 is the full decomposition: approximation 28/sqrt(8).
  EXPECT_NEAR(ramp8Level3[0], 28 / std::sqrt(8.0), 1e-13);
}

TEST(HaarInverse, DocumentedExamples) {
  // In the odd second run, 5 and -2 give back 3 / r2 and 7 / r2 while 11 / r2 is carried over; the
  // last pass then rebuilds 1 to 6 from runs of 3. Doubling from a run of 1 would miss the length
  // 3.
  const KernelCase cases[] = {
      {"level 2", {5, -2, -1 / r2, -1 / r2}, 2, {1, 2, 3, 4}},
      {"level 0", {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
      {"negative level", {1, 2, 3, 4}, -1, {1, 2, 3, 4}},
      {"n = 0", {}, 3, {}},
      {"n = 1", {7}, 2, {7}},
      {"odd second run", {5, -2, 11 / r2, -1 / r2, -1 / r2, -1 / r2}, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const KernelCase& c : cases) {
    std::vector<double> x = c.input;
    haarInverse(x.data(), x.size(), c.level);
    ASSERT_EQ(x.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(x[i], c.expected[i], 1e-13) << c.name << " at " << i;
    }
  }
}

TEST(Haar, ForwardMatchesLiteralLoopBitForBit) {
  std::mt19937_64 rng(1);
  for (int n = 0; n <= 70; ++n) {
    // Level 12 goes beyond the full depth of even the longest vector here, as 2^12 is far above
    // 70, so passes with half = 0 are compared too.
    for (int level = -2; level <= 12; ++level) {
      std::vector<double> x = randomVector(static_cast<std::size_t>(n), rng);
      std::vector<double> expected = x;
      literalForward(expected.data(), n, level);
      haarForward(x.data(), x.size(), level);
      ASSERT_EQ(x, expected) << "n " << n << " level " << level;
    }
  }
}

TEST(Haar, InverseUndoesForwardForEveryLengthAndLevel) {
  std::mt19937_64 rng(2);
  for (int n = 0; n <= 70; ++n) {
    for (int level = -2; level <= 12; ++level) {
      const std::vector<double> original = randomVector(static_cast<std::size_t>(n), rng);
      std::vector<double> x = original;
      haarForward(x.data(), x.size(), level);
      haarInverse(x.data(), x.size(), level);
      for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(x[i], original[i], 1e-12) << "n " << n << " level " << level;
      }
    }
  }
}

TEST(Haar, InverseIsTheInterleavingWhereLengthIsAMultipleOfTwoToTheLevel) {
  std::mt19937_64 rng(3);
  for (int n = 1; n <= 96; ++n) {
    // Ends at the first power of two that does not divide n: 96 is tested at levels 1 to 5, an odd
    // n at none.
    for (int level = 1; (n % (1 << level)) == 0; ++level) {
      // Random coefficients rather than haarForward's output, so that the inverse is tested on its
      // own.
      const std::vector<double> coefficients = randomVector(static_cast<std::size_t>(n), rng);
      std::vector<double> expected = coefficients;
      interleavingInverse(expected.data(), n, level);
      std::vector<double> x = coefficients;
      haarInverse(x.data(), x.size(), level);
      ASSERT_EQ(x, expected) << "n " << n << " level " << level;
    }
  }
}

// Every CPU variant this machine runs, in place and out of place, gives the bits of the
// baseline in-place kernels.
TEST(Haar, EveryVariantAndFormGivesTheSameBits) {
  std::mt19937_64 rng(6);
  for (std::size_t n = 0; n <= 70; ++n) {
    for (int level = -1; level <= 9; ++level) {
      const std::vector<double> x = randomVector(n, rng);
      std::vector<double> scratch(n);
      std::vector<double> expected = x;
      haarForward(expected.data(), n, level, scratch.data(), CpuVariant::kBaseline);
      std::vector<double> expectedBack = expected;
      haarInverse(expectedBack.data(), n, level, scratch.data(), CpuVariant::kBaseline);
      for (CpuVariant variant : kAllCpuVariants) {
        if (!cpuRuns(variant)) continue;
        const std::string where = std::string(cpuVariantName(variant)) + ", n " +
                                  std::to_string(n) + ", level " + std::to_string(level);
        std::vector<double> inPlace = x;
        haarForward(inPlace.data(), n, level, scratch.data(), variant);
        ASSERT_EQ(inPlace, expected) << where;
        std::vector<double> back = inPlace;
        haarInverse(back.data(), n, level, scratch.data(), variant);
        ASSERT_EQ(back, expectedBack) << where;
        // A fresh copy for each variant, since haarAnalyse takes it as writable and x must stay
        // intact for the next one.
        std::vector<double> workspace = x;
        std::vector<double> out(n + 1, -7.0);  // one guard value past the end
        haarAnalyse(workspace.data(), n, haarPassCount(n, level), out.data(), scratch.data(),
                    variant);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << where;
        ASSERT_EQ(out[n], -7.0);
        // Writes over the analysis result in the same buffer, so the guard value has to survive
        // both calls.
        haarSynthesise(expected.data(), n, haarPassCount(n, level), out.data(), scratch.data(),
                       variant);
        ASSERT_TRUE(std::equal(expectedBack.begin(), expectedBack.end(), out.begin())) << where;
        ASSERT_EQ(out[n], -7.0);
      }
    }
  }
}

TEST(Haar, CallerScratchFormsGiveTheSameBitsAndStayInBounds) {
  std::mt19937_64 rng(4);
  // With 37 values, level 9 halves the run to 18, 9, 4, 2, 1 and 0, so odd runs and an empty pass
  // both occur.
  for (int level : {1, 3, 9}) {
    const std::vector<double> original = randomVector(37, rng);
    std::vector<double> own = original;
    haarForward(own.data(), own.size(), level);
    // Guard values around the vector and its scratch catch any write outside them.
    std::vector<double> padded(39, -7.0);
    std::vector<double> scratch(39, -7.0);
    std::copy(original.begin(), original.end(), padded.begin() + 1);
    haarForward(padded.data() + 1, 37, level, scratch.data() + 1);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), padded.begin() + 1));
    haarInverse(padded.data() + 1, 37, level, scratch.data() + 1);
    EXPECT_EQ(padded.front(), -7.0);
    EXPECT_EQ(padded.back(), -7.0);
    EXPECT_EQ(scratch.front(), -7.0);
    EXPECT_EQ(scratch.back(), -7.0);
    for (std::size_t i = 0; i < 37; ++i) EXPECT_NEAR(padded[i + 1], original[i], 1e-12);
  }
}

TEST(Haar, PassCountFollowsTheStopRule) {
  EXPECT_EQ(haarPassCount(8, 3), 3u);
  EXPECT_EQ(haarPassCount(8, 5), 4u);  // three passes, then one with half 0
  // The stop is 6 / 4 = 1.5 and the halves are 3 and 1, so two passes. At level 1 the stop is 3,
  // which the first half only equals, so one pass.
  EXPECT_EQ(haarPassCount(6, 2), 2u);
  EXPECT_EQ(haarPassCount(6, 1), 1u);
  EXPECT_EQ(haarPassCount(4, 0), 0u);
  EXPECT_EQ(haarPassCount(0, 7), 0u);
  EXPECT_EQ(haarPassCount(1, INT_MAX), 1u);
  EXPECT_EQ(haarPassCount(64, INT_MIN), 0u);
  // The stop is 0 here. With a 64-bit size, 2^64 - 1 comes down to 1 after 63 passes, and the 64th
  // gives half = 0.
  EXPECT_EQ(haarPassCount(SIZE_MAX, INT_MAX), 64u);
}

}  // namespace
}  // namespace brivel
