// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/coded_rate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "core/base/portable_math.hpp"

namespace brivel {
namespace {

// Checks portableLog2 against the library's logarithm, codedRate against a plain count of symbols,
// and the messages checkCodedRateCall gives for bad input. countedBits takes its logarithms from
// portableLog2 too and adds in a fixed order, so the rates can be compared for exact equality on
// several thread counts instead of within a tolerance.
TEST(CodedRate, Log2IsWithinAFewUnitsOfTheLibrarysAndExactAtPowersOfTwo) {
  for (int e = -1074; e <= 1023; ++e) {
    // 2^-1074 is the smallest subnormal double, so the loop also covers the powers below the
    // normal range.
    EXPECT_EQ(portableLog2(std::ldexp(1.0, e)), static_cast<double>(e));
  }
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1000, 1000);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::ldexp(mantissa(rng), exponent(rng));
    const double expected = std::log2(x);
    // The tolerance is relative, about four units of double precision: near 2^1000 it is 4 * 1000
    // * 2.3e-16 = 9.2e-13. The 1e-17 keeps it above zero where the logarithm is 0.
    EXPECT_NEAR(portableLog2(x), expected, 4 * std::abs(expected) * 2.3e-16 + 1e-17) << x;
  }
}

// The estimate by counting: a map of every position's quantised values, each position's
// bits summed over its symbols in ascending order, then the positions' in order.
double countedBits(const std::vector<double>& c, std::size_t M, std::size_t N, double step) {
  double bits = 0.0;
  for (std::size_t j = 0; j < M; ++j) {
    std::map<double, std::size_t> counts;
    // Value j of patch i is at i * M + j. Zeros of either sign compare equal as keys and so share
    // one count.
    for (std::size_t i = 0; i < N; ++i) ++counts[std::round(c[i * M + j] / step)];
    double position = 0.0;
    for (const auto& entry : counts) {
      const double n = static_cast<double>(entry.second);
      // A symbol seen n times in N costs log2(N / n) bits each time, so one that fills the whole
      // position costs nothing.
      position += n * portableLog2(static_cast<double>(N) / n);
    }
    bits += position;
  }
  return bits;
}

TEST(CodedRate, EqualsCountingOnEveryThreadCount) {
  const std::size_t M = 64, N = 5000;
  std::mt19937_64 rng(8);
  std::normal_distribution<double> value(0.0, 30.0);
  std::vector<double> c(M * N), directions(N);
  // The spread falls from 30 at position 0 to 30 / 64, about 0.47, at the last, where a step of
  // 7.5 rounds nearly everything to 0.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = value(rng) / double(1 + i % M);
  c[3] = -0.0;  // -0 and +0 are one symbol
  c[3 + M] = 0.0;
  for (std::size_t i = 0; i < N; ++i) directions[i] = double(i % 7 == 0 ? 3 : i % 2);
  CodedRateCall call;
  call.coefficients = c.data();
  call.M = M;
  call.N = N;
  call.step = 7.5;
  call.directions = directions.data();
  // The directions: 1/7 are 3, the rest split 0 and 1.
  std::map<double, std::size_t> counts;
  for (double d : directions) ++counts[d];
  double directionBits = 0.0;
  for (const auto& entry : counts) {
    const double n = static_cast<double>(entry.second);
    directionBits += n * portableLog2(double(N) / n);
  }
  const double expected = countedBits(c, M, N, call.step);
  for (std::size_t threads : {1, 2, 5, 16}) {
    Execution execution;
    execution.threads = threads;
    CodedRateWorkspace workspace;
    ASSERT_TRUE(workspace.allocate(call, execution));
    double bits[2] = {-1, -1};
    codedRate(call, bits, workspace, execution);
    EXPECT_EQ(bits[0], expected) << threads;
    EXPECT_EQ(bits[1], directionBits) << threads;
  }
}

TEST(CodedRate, Messages) {
  std::vector<double> values = {1, 2, 3, 4};
  Argument c;
  c.rows = 2;
  c.cols = 2;
  c.isFullDouble = true;
  c.real = values.data();
  const double zero = 0.0, nan = std::nan("");
  Argument step;
  step.rows = step.cols = 1;
  step.isFullDouble = true;
  step.real = &zero;
  Argument inputs[3] = {c, step, c};
  CodedRateCall call;
  Message error;
  EXPECT_FALSE(checkCodedRateCall(1, 2, inputs, call, error));
  EXPECT_STREQ(error.text(), "The quantiser step (second input) must be finite and > 0!");
  inputs[1].real = &nan;
  EXPECT_FALSE(checkCodedRateCall(1, 2, inputs, call, error));
  EXPECT_STREQ(error.text(), "The quantiser step (second input) is NaN!");
  const double one = 1.0;
  inputs[1].real = &one;
  EXPECT_FALSE(checkCodedRateCall(1, 3, inputs, call, error));
  EXPECT_STREQ(error.text(), "The directions (third input) must be 2 real values, one a patch!");
  EXPECT_FALSE(checkCodedRateCall(2, 2, inputs, call, error));
  EXPECT_STREQ(error.text(), "There is only one output parameters allowed!");
  // inputs[0] still points at values, so the change reaches the check. Index 2 is entry 3 in the
  // message, which counts from 1.
  values[2] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(checkCodedRateCall(0, 2, inputs, call, error));
  EXPECT_STREQ(error.text(), "The coefficients (first input) must be finite (entry 3 is not)!");
}

}  // namespace
}  // namespace brivel
