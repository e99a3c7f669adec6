// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "core/pick_dir/estimate.hpp"
#include "core/pick_dir/scoring.hpp"
#include "support/module_call.hpp"
#include "support/system.hpp"

namespace brivel {
namespace {

using testhost::ClassId;
using testing::errorOf;
using testing::outputOf;

// Checks the choice of one table column per patch: the pixels are gathered in the order a column
// gives and Haar-transformed, and the column whose k largest squared coefficients add up to the
// most wins. hostSortPath works that answer out the slow, plain way and is the reference for the
// larger tests. pickDir goes through the module entry with host arrays, while other tests fill a
// PickDirCall and run pickDirections directly, after allocating a workspace for the same call and
// execution. Directions count from 1 and are compared exactly, because ties and NaN scores settle
// the answer as much as the sums do.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Both matrices are column-major: patch i fills patches[i * M] up to patches[i * M + M - 1], and
// table column d is laid out the same way. k and level stay doubles so that a test can pass
// infinities, which the int parameters of hostSortPath cannot hold. The shape checks run on every
// call, so each test using this helper also checks for a real 1-by-N result.
std::vector<double> pickDir(const std::vector<double>& patches, std::size_t M, std::size_t N,
                            const std::vector<double>& table, std::size_t D, double k,
                            double level) {
  auto p = testhost::makeReal(M, N, patches);
  auto t = testhost::makeReal(M, D, table);
  auto kArray = testhost::makeScalar(k);
  auto l = testhost::makeScalar(level);
  auto out = outputOf(Pick_Dir_mexFunction, {p.get(), t.get(), kArray.get(), l.get()});
  EXPECT_EQ(mxGetM(out.get()), 1u);
  EXPECT_EQ(mxGetN(out.get()), N);
  EXPECT_FALSE(mxIsComplex(out.get()));
  return testhost::realPart(out.get());
}

// The design as first written: all D candidates squared into an M-by-D energy matrix, every
// column sorted ascending (NaN last, as the host's sort puts it), the top k rows of each
// column summed downwards (k > M clamped to M), strict > against the best so far.
std::vector<double> hostSortPath(const std::vector<double>& patches, std::size_t M, std::size_t N,
                                 const std::vector<double>& table, std::size_t D, int k, int level,
                                 const std::vector<double>* penalty = nullptr,
                                 std::vector<double>* scores = nullptr) {
  // Only the upper end is clamped. A k of 0 or less leaves the summing loop below empty, so every
  // score is 0.
  k = std::min(k, static_cast<int>(M));
  if (scores != nullptr) scores->assign(N * D, 0.0);
  std::vector<double> result(N);
  std::vector<double> energy(M * D);
  // std::sort needs a strict weak ordering, which plain < breaks once a NaN is present. Here all
  // NaNs are equivalent to each other and come after every number, infinity included.
  const auto ascendingNaNLast = [](double a, double b) {
    return std::isnan(a) ? false : (std::isnan(b) ? true : a < b);
  };
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t d = 0; d < D; ++d) {
      double* column = energy.data() + d * M;
      // The gather takes the column counted from 0, while the result counts from 1, hence the d +
      // 1 where it is stored.
      gatherByDirection(patches.data() + i * M, M, table.data(), static_cast<double>(d), column);
      haarForward(column, M, level);
      // Squaring has to come before the sort: coefficients -3 and 1 must rank as 9 and 1, not by
      // sign.
      for (std::size_t j = 0; j < M; ++j) column[j] = column[j] * column[j];
      std::sort(column, column + M, ascendingNaNLast);
    }
    // Stands when nothing beats the starting score: a table without columns, or, in the plain
    // choice, scores that are all 0 or NaN.
    result[i] = 1.0;
    // A rated choice starts from column 1 at score 0.
    double best = penalty != nullptr && D > 0 ? 0.0 - (*penalty)[0] : 0.0;
    for (std::size_t d = 0; d < D; ++d) {
      double score = 0.0;
      // Adds from the largest value down. The order is part of the reference, since another order
      // could round differently and turn a tie into a win. A NaN sits in the last row, so it is
      // the first value added and makes the score NaN for any k from 1 up.
      for (int r = 1; r <= k; ++r) score += energy[d * M + M - static_cast<std::size_t>(r)];
      // Stored before the penalty comes off, D values per patch: with D = 3, column 1 of patch 2
      // (both from 0) is at index 7.
      if (scores != nullptr) (*scores)[i * D + d] = score;
      if (penalty != nullptr) score = score - (*penalty)[d];
      // Equal scores leave the lower column in place, and a NaN score never wins because every
      // comparison with it is false.
      if (score > best) {
        best = score;
        result[i] = static_cast<double>(d + 1);
      }
    }
  }
  return result;
}

// Two 4-by-2 tables with the same two pixel orders swapped, so a test can tell a better score from
// a mere preference for the first column.
const std::vector<double> kColumns1234And1324 = {1, 2, 3, 4, 1, 3, 2, 4};
const std::vector<double> kColumns1324And1234 = {1, 3, 2, 4, 1, 2, 3, 4};

TEST(PickDir, DocumentedScores) {
  const std::vector<double> patch = {1, 2, 3, 4};
  // k = 2: 29 for [1 2 3 4] against 27 for [1 3 2 4].
  EXPECT_EQ(pickDir(patch, 4, 1, kColumns1234And1324, 2, 2, 2), (std::vector<double>{1}));
  // The coefficients of [1 2 3 4] are 5, -2 and twice -1/sqrt(2), so the two largest squares give
  // 25 + 4 = 29. Those of [1 3 2 4] are 5, -1 and twice -sqrt(2), giving 25 + 2 = 27.
  EXPECT_EQ(pickDir(patch, 4, 1, kColumns1324And1234, 2, 2, 2), (std::vector<double>{2}));
  // k = 1: 25 against a value a few units in the last place below 25, in either order.
  EXPECT_EQ(pickDir(patch, 4, 1, kColumns1234And1324, 2, 1, 2), (std::vector<double>{1}));
  // Exact arithmetic would tie at 25 and give 1. The answer 2 depends on rounding inside
  // haarForward, so a kernel that rounds differently fails here; the lines below pin that rounding
  // down.
  EXPECT_EQ(pickDir(patch, 4, 1, kColumns1324And1234, 2, 1, 2), (std::vector<double>{2}));
  double score1324[4] = {1, 3, 2, 4};
  haarForward(score1324, 4, 2);
  EXPECT_LT(score1324[0] * score1324[0], 25.0);
}

TEST(PickDir, ResultsThatGoToTheFirstColumn) {
  // Three pixel orders as columns; the first is the reversal [4 3 2 1], so answer 1 does not come
  // from an identity column.
  const std::vector<double> table = {4, 3, 2, 1, 2, 1, 4, 3, 1, 2, 3, 4};
  struct Case {
    const char* what;
    std::vector<double> patches;
    double k;
  };
  const Case cases[] = {
      {"zero patch", {0, 0, 0, 0}, 2},   {"constant patch ties", {1, 1, 1, 1}, 2},
      {"k = 0", {1, 5, 2, 9}, 0},        {"negative k", {1, 5, 2, 9}, -3},
      {"k = -Inf", {1, 5, 2, 9}, -kInf}, {"NaN pixel: every score NaN", {1, kNaN, 2, 9}, 1},
  };
  // The constant patch scores the same positive value in each column, so the first one wins and
  // the others only tie. With the NaN pixel, two levels over four pixels carry the NaN into the
  // overall sum, whichever order is used.
  for (const Case& c : cases) {
    EXPECT_EQ(pickDir(c.patches, 4, 1, table, 3, c.k, 2), (std::vector<double>{1})) << c.what;
  }
  // A table with no columns gives 1 for every patch.
  EXPECT_EQ(pickDir({1, 5, 2, 9, 3, 3, 1, 0}, 4, 2, {}, 0, 2, 2), (std::vector<double>{1, 1}));
}

TEST(PickDir, EqualsTheHostSortPathBitForBit) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  struct Shape {
    std::size_t M, N, D;
  };
  // Lengths 7 and 30 do not halve evenly down to 1, and M = 1 has nothing to transform. That
  // smallest shape also has too few pixels to receive the special values below.
  const Shape shapes[] = {{1, 3, 1}, {4, 50, 3}, {7, 40, 5}, {16, 60, 8}, {64, 20, 8}, {30, 9, 2}};
  for (const Shape& s : shapes) {
    std::vector<double> table(s.M * s.D);
    for (std::size_t d = 0; d < s.D; ++d) {
      // Each column starts as 1 to M and is then shuffled, so it stays a permutation of valid
      // pixel numbers.
      for (std::size_t j = 0; j < s.M; ++j) table[d * s.M + j] = static_cast<double>(j + 1);
      std::shuffle(table.begin() + static_cast<std::ptrdiff_t>(d * s.M),
                   table.begin() + static_cast<std::ptrdiff_t>((d + 1) * s.M), rng);
    }
    // Some columns repeat: ties must go to the lower column.
    if (s.D > 2)
      std::copy(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(s.M),
                table.begin() + static_cast<std::ptrdiff_t>(2 * s.M));
    std::vector<double> patches(s.M * s.N);
    for (double& v : patches) v = value(rng);
    // Special values: rounded pixels make exact ties likely; a few NaN and Inf pixels.
    for (std::size_t e = 0; e < patches.size(); e += 3) patches[e] = std::round(patches[e]);
    if (patches.size() > 20) {
      patches[5] = kNaN;
      patches[11] = kInf;
      // The square of 1e200 overflows to infinity, so an infinite score also arises from a finite
      // pixel.
      patches[17] = 1e200;
    }
    for (int k : {0, 1, 2, 3, static_cast<int>(s.M)}) {
      for (int level : {0, 1, 2, 3, 6}) {
        EXPECT_EQ(pickDir(patches, s.M, s.N, table, s.D, k, level),
                  hostSortPath(patches, s.M, s.N, table, s.D, k, level))
            << "M " << s.M << " k " << k << " level " << level;
      }
    }
    // k beyond M (and +Inf) means all M coefficients; huge levels the full decomposition.
    EXPECT_EQ(pickDir(patches, s.M, s.N, table, s.D, kInf, kInf),
              hostSortPath(patches, s.M, s.N, table, s.D, static_cast<int>(s.M), 64));
    // A level of minus infinity acts as level 0: the pixels are only reordered, and with all M
    // squares kept the columns differ by rounding alone.
    EXPECT_EQ(pickDir(patches, s.M, s.N, table, s.D, 1e9, -kInf),
              hostSortPath(patches, s.M, s.N, table, s.D, static_cast<int>(s.M), 0));
  }
}

// Every compiled CPU variant this machine runs, and thread counts from 1 to more threads than
// blocks of patches, give the directions of the host-sort design bit for bit: on NaN, Inf,
// zero and constant patches, tied columns, tail blocks and calls smaller than one block, for
// the fixed networks (k up to 16) and the general one.
TEST(PickDir, SameDirectionsOnEveryVariantAndThreadCount) {
  struct Shape {
    std::size_t M, N, D;
    int k, level;
  };
  // The fields run M, N, D, k, level. When adding a row keep k at 1 or more, since a negative k
  // would turn into a huge count in the conversion to std::size_t below.
  const Shape shapes[] = {{1, 1, 1, 1, 1},   {3, 9, 2, 2, 5},     {4, 7, 3, 2, 2},
                          {16, 17, 4, 4, 2}, {17, 8, 3, 16, 3},   {64, 37, 8, 8, 3},
                          {64, 9, 2, 40, 6}, {256, 10, 3, 16, 4}, {5, 13, 2, 5, -1},
                          {12, 3, 5, 12, 9}};
  std::mt19937_64 rng(11);
  std::normal_distribution<double> value(0.0, 1.0);
  for (const Shape& s : shapes) {
    std::vector<double> patches(s.M * s.N);
    for (double& v : patches) v = value(rng);
    const auto patch = [&](std::size_t i) {
      return patches.begin() + static_cast<std::ptrdiff_t>(i * s.M);
    };
    std::fill(patch(0), patch(1), 0.0);               // all zero
    if (s.N > 1) std::fill(patch(1), patch(2), 2.5);  // constant
    // The NaN is the first pixel of the third patch and the infinity the last pixel of the fourth.
    // The guards on N keep each write inside the array for shapes with fewer patches.
    if (s.N > 2) patches[2 * s.M] = kNaN;
    if (s.N > 3) patches[4 * s.M - 1] = kInf;
    std::vector<double> table(s.M * s.D);
    for (std::size_t d = 0; d < s.D; ++d) {
      auto first = table.begin() + static_cast<long>(d * s.M);
      std::iota(first, first + static_cast<long>(s.M), 1.0);
      // Even columns keep the plain order 1 to M and so tie exactly with column 0; only odd ones
      // can beat it. With D = 8 the plain answers are therefore limited to 1, 2, 4, 6 and 8.
      if (d % 2 == 1) std::shuffle(first, first + static_cast<long>(s.M), rng);
      if (d == 2) std::copy(table.begin(), table.begin() + static_cast<long>(s.M), first);  // tie
    }
    const std::vector<double> expected = hostSortPath(patches, s.M, s.N, table, s.D, s.k, s.level);
    // The call borrows patches and table by pointer, so both vectors have to outlive every run
    // made with it.
    PickDirCall call;
    call.M = s.M;
    call.N = s.N;
    call.patches = patches.data();
    call.table = table.data();
    call.D = s.D;
    call.k = static_cast<std::size_t>(std::min<int>(s.k, static_cast<int>(s.M)));
    call.level = s.level;
    for (CpuVariant variant : kAllCpuVariants) {
      if (!cpuRuns(variant)) continue;
      for (std::size_t threads :
           {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, s.N / kLanes + 5}) {
        Execution execution;
        execution.threads = threads;
        execution.variant = variant;
        execution.splitSmallCalls = true;
        PickDirWorkspace workspace;
        // The workspace is made for this call and this execution, so it is allocated afresh for
        // each variant and thread count; a failed allocation ends the test before pickDirections
        // can use it.
        ASSERT_TRUE(workspace.allocate(call, execution));
        // No direction is -1, so a patch that a thread or a tail block leaves out shows up in the
        // comparison.
        std::vector<double> directions(s.N, -1.0);
        pickDirections(call, directions.data(), workspace, execution);
        EXPECT_EQ(directions, expected)
            << cpuVariantName(variant) << ", " << threads << " threads, M = " << s.M
            << ", N = " << s.N << ", k = " << s.k;
      }
    }
    // The rated choice and the scores, against the same reference: no weight (the plain
    // answer), a weight that makes some patches change their mind, one that keeps column 1.
    std::vector<double> bits(s.D);
    // Column 0 is free and the others cost 1.5, 2 and 1 in turn. At weight 0.3 a column thus needs
    // a lead of 0.45, 0.6 or 0.3 over the first one.
    for (std::size_t d = 0; d < s.D; ++d) bits[d] = d == 0 ? 0.0 : 1.0 + 0.5 * double(d % 3);
    for (double lambda : {0.0, 0.3, 1e300}) {
      PickDirCall rated = call;
      rated.lambda = lambda;
      rated.bits = bits.data();
      std::vector<double> penalty(s.D);
      for (std::size_t d = 0; d < s.D; ++d) penalty[d] = lambda * bits[d];
      std::vector<double> expectedScores;
      const std::vector<double> expectedRated =
          hostSortPath(patches, s.M, s.N, table, s.D, s.k, s.level, &penalty, &expectedScores);
      if (lambda == 0.0) {
        // With weight 0 every penalty is 0, so the rated reference must fall back to the plain
        // one.
        EXPECT_EQ(expectedRated, expected);
      }
      for (CpuVariant variant : kAllCpuVariants) {
        if (!cpuRuns(variant)) continue;
        for (std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
          Execution execution;
          execution.threads = threads;
          execution.variant = variant;
          execution.splitSmallCalls = true;
          PickDirWorkspace workspace;
          ASSERT_TRUE(workspace.allocate(rated, execution));
          std::vector<double> directions(s.N, -1.0);
          std::vector<double> scores(s.N * s.D, -1.0);
          pickDirections(rated, directions.data(), workspace, execution, scores.data());
          EXPECT_EQ(directions, expectedRated) << cpuVariantName(variant) << ", lambda " << lambda;
          for (std::size_t i = 0; i < scores.size(); ++i) {
            // NaN scores compare unequal: compare their bits.
            EXPECT_TRUE(scores[i] == expectedScores[i] ||
                        (std::isnan(scores[i]) && std::isnan(expectedScores[i])))
                << "score " << i << ": " << scores[i] << " against " << expectedScores[i];
          }
        }
      }
    }
  }
}

// The penalties are 2, 1 and 1, so the rated scores are -2, -1 and -1. The second column beats the
// first, the third only ties with it, and both patches get 2.
TEST(PickDirRated, ZeroScoresTakeTheCheapestColumn) {
  // k = 0 scores every column 0: the first column of the smallest penalty wins.
  const std::vector<double> patches = {1, 2, 3, 4, 4, 3, 2, 1};
  const std::vector<double> table = {1, 2, 3, 4, 2, 1, 3, 4, 1, 3, 2, 4};
  const std::vector<double> bits = {2, 1, 1};
  PickDirCall call;
  call.M = 4;
  call.N = 2;
  call.patches = patches.data();
  call.table = table.data();
  call.D = 3;
  call.k = 0;
  call.level = 2;
  call.lambda = 1.0;
  call.bits = bits.data();
  Execution execution;
  PickDirWorkspace workspace;
  ASSERT_TRUE(workspace.allocate(call, execution));
  std::vector<double> directions(2), scores(6, -1.0);
  pickDirections(call, directions.data(), workspace, execution, scores.data());
  EXPECT_EQ(directions, (std::vector<double>{2, 2}));
  // The scores come back without the penalty: 0 everywhere, not -2 or -1.
  EXPECT_EQ(scores, std::vector<double>(6, 0.0));
}

// The module splits a large call over the threads BRIVEL_NUM_THREADS asks for.
TEST(PickDir, ThreadSettingGivesTheSameDirections) {
  const std::size_t M = 64, N = 2000, D = 8;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> value(0.0, 1.0);
  std::vector<double> patches(M * N);
  for (double& v : patches) v = value(rng);
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<long>(d * M);
    std::iota(first, first + static_cast<long>(M), 1.0);
    std::shuffle(first, first + static_cast<long>(M), rng);
  }
  const std::vector<double> expected = hostSortPath(patches, M, N, table, D, 8, 3);
  // The empty string and "many" are no numbers; they must still leave the directions unchanged.
  for (const char* setting : {"1", "3", "", "many"}) {
    testing::setEnvironment("BRIVEL_NUM_THREADS", setting);
    EXPECT_EQ(pickDir(patches, M, N, table, D, 8, 3), expected) << setting;
  }
  // The environment belongs to the whole process, so the last setting must not reach later tests.
  // EXPECT_EQ lets the loop go on after a failure, so this line is still reached.
  testing::setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

TEST(PickDir, Messages) {
  auto p = testhost::makeReal(4, 2, {1, 2, 3, 4, 4, 3, 2, 1});
  auto t = testhost::makeReal(4, 2, kColumns1234And1324);
  auto k = testhost::makeScalar(2);
  auto l = testhost::makeScalar(2);
  auto shortTable = testhost::makeReal(3, 1, {1, 2, 3});
  auto empty = testhost::makeReal(0, 0);
  auto nan = testhost::makeScalar(kNaN);
  auto badTable = testhost::makeReal(4, 2, {1, 2, 3, 4, 1, 3, 5, 4});
  // Borrowed pointers: the owning arrays above must live until the last call.
  const mxArray* P = p.get();
  const mxArray* T = t.get();
  const mxArray* K = k.get();
  const mxArray* L = l.get();
  struct Case {
    int nOutputs;
    std::vector<const mxArray*> inputs;
    std::string expected;
  };
  // The first case also asks for no output, which is an error of its own, yet the message is about
  // the inputs: their number is checked first. In the last case the 5 stands in row 3 of column 2,
  // and the message counts both from 1.
  const Case cases[] = {
      {0, {P, T, K, L, L}, "There are at most 4 input parameters allowed!"},
      {1, {P, T, K}, "There are at least 4 input parameters required!"},
      {2, {P, T, K, L}, "There are at most 1 output parameters allowed!"},
      {0, {P, T, K, L}, "There are at most 1 output parameters required!"},
      {1,
       {P, shortTable.get(), K, L},
       "Number of pixels in a patch is not equal to number of pixels in the Table"},
      {1, {P, T, empty.get(), L}, "The number of kept coefficients (third input) is empty!"},
      {1, {P, T, nan.get(), L}, "The number of kept coefficients (third input) is NaN!"},
      {1, {P, T, K, empty.get()}, "The decomposition level (fourth input) is empty!"},
      {1, {P, T, K, nan.get()}, "The decomposition level (fourth input) is NaN!"},
      {1,
       {P, badTable.get(), K, L},
       "Entry (3, 2) of the Table is not a pixel number from 1 to 4!"},
  };
  for (const Case& c : cases) {
    const auto r = [&] {
      // A braced list has a fixed length, so each input count needs its own branch. The default
      // one reads five inputs; a case with another count needs a branch of its own.
      switch (c.inputs.size()) {
        case 3:
          return errorOf(Pick_Dir_mexFunction, c.nOutputs, {c.inputs[0], c.inputs[1], c.inputs[2]});
        case 4:
          return errorOf(Pick_Dir_mexFunction, c.nOutputs,
                         {c.inputs[0], c.inputs[1], c.inputs[2], c.inputs[3]});
        default:
          return errorOf(Pick_Dir_mexFunction, c.nOutputs,
                         {c.inputs[0], c.inputs[1], c.inputs[2], c.inputs[3], c.inputs[4]});
      }
    }();
    EXPECT_EQ(r, c.expected);
  }
  // Class checks, in argument order.
  const char* names[] = {"patches (first input)", "Table (second input)",
                         "number of kept coefficients (third input)",
                         "decomposition level (fourth input)"};
  const ClassId classes[] = {ClassId::Single, ClassId::Int32, ClassId::Uint8, ClassId::Logical,
                             ClassId::Char,   ClassId::Cell,  ClassId::Struct};
  for (int slot = 0; slot < 4; ++slot) {
    // Values 0 to 6 pick a class from the list and 7 a sparse matrix. The replacement keeps the
    // shape of the argument it stands for, so that no size or emptiness message can come first.
    for (int variant = 0; variant <= 7; ++variant) {
      const mxArray* args[] = {P, T, K, L};
      auto replacement = variant == 7 ? testhost::makeSparse(mxGetM(args[slot]), mxGetN(args[slot]))
                                      : testhost::makeOfClass(classes[variant], mxGetM(args[slot]),
                                                              mxGetN(args[slot]));
      args[slot] = replacement.get();
      EXPECT_EQ(errorOf(Pick_Dir_mexFunction, 1, {args[0], args[1], args[2], args[3]}),
                std::string("The ") + names[slot] + " must be a full double matrix!")
          << slot << " " << variant;
    }
  }
}

TEST(PickDir, ComplexPatchesAreReadByTheirRealPlane) {
  auto real = testhost::makeReal(4, 1, {1, 2, 3, 4});
  auto complex = testhost::makeComplex(4, 1, {1, 2, 3, 4}, {100, -50, 0, 7});
  auto t = testhost::makeReal(4, 2, kColumns1324And1234);
  // The NaN in the imaginary part of k must not set off the NaN message, as only the real 2
  // counts.
  auto k = testhost::makeComplex(1, 1, {2}, {kNaN});
  auto l = testhost::makeScalar(2);
  auto a = outputOf(Pick_Dir_mexFunction, {real.get(), t.get(), k.get(), l.get()});
  auto b = outputOf(Pick_Dir_mexFunction, {complex.get(), t.get(), k.get(), l.get()});
  EXPECT_FALSE(mxIsComplex(b.get()));
  EXPECT_EQ(testhost::realPart(a.get()), testhost::realPart(b.get()));
  EXPECT_EQ(testhost::realPart(b.get()), (std::vector<double>{2}));
}

TEST(PickDir, EmptyShapes) {
  // No patches give a row of length 0, even though the table has a column.
  EXPECT_TRUE(pickDir({}, 4, 0, {1, 2, 3, 4}, 1, 2, 2).empty());
  // Patches without pixels still get one direction each, and with no columns to choose from that
  // is 1.
  EXPECT_EQ(pickDir({}, 0, 3, {}, 0, 2, 2), (std::vector<double>{1, 1, 1}));
}

}  // namespace
}  // namespace brivel
