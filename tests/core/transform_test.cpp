// SPDX-License-Identifier: BSD-3-Clause
// The transforms' per-patch loops give the same bits on every CPU variant this machine runs
// and for every thread count, on the path that writes straight to the output (permutation
// columns, whole direction values) and on the one that carries placements over.
#include "core/haar/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {
namespace {

// Compares whole transforms bit by bit across CPU variants and thread counts. Each shape is filled
// with random data, once with permutation columns and whole directions and once with a repeated
// pixel and, given a second column, a fractional direction. The forward results are held against a
// patch-by-patch reference made of a gather and haarForward, the backward ones against a single
// run with default execution. The byte comparison tells 0.0 from -0.0, which == does not, and the
// empty case keeps null pointers away from memcmp.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The imaginary plane stays empty for real calls, and two empty planes count as equal.
struct Planes {
  std::vector<double> re, im;
  bool operator==(const Planes& o) const { return sameBits(re, o.re) && sameBits(im, o.im); }
};

Planes run(bool forward, const TransformCall& call, const Execution& execution) {
  TransformWorkspace workspace;
  // The workspace is set up for this very call and execution, and must be so before either
  // transform uses it.
  EXPECT_TRUE(workspace.allocate(call, execution));
  Planes out{std::vector<double>(call.M * call.N, -7.0),
             std::vector<double>(call.isComplex ? call.M * call.N : 0, -7.0)};
  double* im = call.isComplex ? out.im.data() : nullptr;
  if (forward) {
    forwardTransform(call, out.re.data(), im, workspace, execution);
  } else {
    backwardTransform(call, out.re.data(), im, workspace, execution);
  }
  return out;
}

TEST(Transform, SameBitsOnEveryVariantAndThreadCount) {
  struct Shape {
    std::size_t M, N, D;
    int level;
  };
  // The shapes include a single pixel, odd lengths, a level of 9 that 6 pixels cannot be halved
  // for, and a negative level.
  const Shape shapes[] = {
      {1, 3, 1, 1}, {4, 9, 2, 2}, {6, 17, 3, 9}, {64, 33, 8, 3}, {17, 5, 2, -1}};
  std::mt19937_64 rng(17);
  std::normal_distribution<double> value(0.0, 1.0);
  for (const Shape& s : shapes) {
    for (bool placed : {false, true}) {
      std::vector<double> re(s.M * s.N), im(s.M * s.N), table(s.M * s.D), geometry(s.N);
      for (double& v : re) v = value(rng);
      for (double& v : im) v = value(rng);
      for (std::size_t d = 0; d < s.D; ++d) {
        auto first = table.begin() + static_cast<long>(d * s.M);
        std::iota(first, first + static_cast<long>(s.M), 1.0);
        std::shuffle(first, first + static_cast<long>(s.M), rng);
      }
      for (double& g : geometry) g = static_cast<double>(rng() % s.D);
      if (placed) {
        // For the one-pixel shape this copies the entry onto itself and the table stays a
        // permutation.
        table[0] = table[s.M - 1];  // a column that names one pixel twice and skips one
        // The direction 0.5 reads from the middle of column 0 into column 1, so it needs a second
        // column. For M = 4 the offsets are 2 .. 5.
        geometry[s.N / 2] = s.D > 1 ? 0.5 : 0.0;
      }
      for (bool complex : {false, true}) {
        TransformCall call;
        call.M = s.M;
        call.N = s.N;
        call.isComplex = complex;
        call.dataReal = re.data();
        call.dataImag = complex ? im.data() : nullptr;
        call.geometry = geometry.data();
        call.table = table.data();
        call.D = s.D;
        call.level = s.level;
        // The forward reference: each patch gathered, then the in-place kernel.
        Planes expectedForward{std::vector<double>(s.M * s.N),
                               std::vector<double>(complex ? s.M * s.N : 0)};
        for (std::size_t i = 0; i < s.N; ++i) {
          gatherByDirection(re.data() + i * s.M, s.M, table.data(), geometry[i],
                            expectedForward.re.data() + i * s.M);
          haarForward(expectedForward.re.data() + i * s.M, s.M, s.level);
          if (complex) {
            gatherByDirection(im.data() + i * s.M, s.M, table.data(), geometry[i],
                              expectedForward.im.data() + i * s.M);
            haarForward(expectedForward.im.data() + i * s.M, s.M, s.level);
          }
        }
        // This reference comes from backwardTransform itself, so the backward checks below show
        // agreement between runs, not correct values.
        const Planes expectedBackward = run(false, call, Execution{});
        for (CpuVariant variant : kAllCpuVariants) {
          if (!cpuRuns(variant)) continue;
          // The last count exceeds the number of patches, so there are more threads than patches
          // to share out.
          for (std::size_t threads :
               {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, s.N + 5}) {
            const Execution execution{threads, variant, true};
            EXPECT_TRUE(run(true, call, execution) == expectedForward)
                << cpuVariantName(variant) << ", " << threads << " threads, M = " << s.M;
            EXPECT_TRUE(run(false, call, execution) == expectedBackward)
                << cpuVariantName(variant) << ", " << threads << " threads, M = " << s.M;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace brivel
