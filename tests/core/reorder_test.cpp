// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/reorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "core/haar/haar.hpp"
#include "support/system.hpp"

namespace brivel {
namespace {

// Exercises the gather and scatter that reorder a patch of M pixels through a table of D columns
// of one-based pixel numbers, together with the checks on their inputs. A direction value g starts
// a run of M consecutive table entries at offset g * M, so a whole value takes one column and a
// fraction may straddle two. The searches for a bad entry or direction give the index of the first
// one, or the number of values looked at when there is none. The last two tests push offsets past
// 32 bits.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Reorder, DocumentedGathers) {
  const std::vector<double> patch = {10, 20, 30, 40};
  // Columns: identity, [2 1 4 3], [4 3 2 1].
  const std::vector<double> table = {1, 2, 3, 4, 2, 1, 4, 3, 4, 3, 2, 1};
  struct Case {
    double g;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0.0, {10, 20, 30, 40}},  // value 0 selects the first stored column
      {1.0, {20, 10, 40, 30}},  // value 1 the second
      {2.0, {40, 30, 20, 10}},
      {0.5, {30, 40, 20, 10}},   // offsets 2 .. 5: end of column 0, start of column 1
      {1.75, {30, 40, 30, 20}},  // offsets 7 .. 10
  };
  for (const Case& c : cases) {
    // No expected value is negative, so a slot the gather leaves unwritten shows up as -1.
    std::vector<double> out(4, -1.0);
    gatherByDirection(patch.data(), 4, table.data(), c.g, out.data());
    EXPECT_EQ(out, c.expected) << "g = " << c.g;
  }
}

TEST(Reorder, GatherThenScatterReturnsThePatchBitForBit) {
  std::mt19937_64 rng(5);
  const std::size_t M = 64;
  const std::size_t D = 5;
  // Each column is a shuffle of 1 .. M, so a scatter reaches each pixel exactly once. A repeated
  // pixel number would lose a value and the patch could not come back.
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    std::vector<double> column(M);
    std::iota(column.begin(), column.end(), 1.0);
    std::shuffle(column.begin(), column.end(), rng);
    std::copy(column.begin(), column.end(), table.begin() + static_cast<std::ptrdiff_t>(d * M));
  }
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  std::vector<double> patch(M);
  for (double& v : patch) v = value(rng);
  for (std::size_t d = 0; d < D; ++d) {
    std::vector<double> ordered(M);
    std::vector<double> back(M, 0.0);
    gatherByDirection(patch.data(), M, table.data(), static_cast<double>(d), ordered.data());
    // The index path of the per-patch loops reads the same values.
    std::vector<std::size_t> index(M);
    // This path is handed the start of the column itself, entry 128 for d = 2, while
    // gatherByDirection gets the whole table and finds the column from d.
    tableToIndices(table.data() + d * M, M, index.data());
    std::vector<double> byIndex(M);
    gatherByIndex(patch.data(), M, index.data(), byIndex.data());
    EXPECT_EQ(byIndex, ordered);
    scatterByDirection(ordered.data(), M, table.data(), static_cast<double>(d), back.data());
    EXPECT_EQ(back, patch);
  }
}

TEST(Reorder, IdentityColumnKeepsTheOrderBothWays) {
  const std::vector<double> table = {1, 2, 3, 4, 5};
  const std::vector<double> patch = {-1, 0.5, 9, 1e300, -0.0};
  std::vector<double> out(5);
  gatherByDirection(patch.data(), 5, table.data(), 0.0, out.data());
  EXPECT_EQ(out, patch);
  scatterByDirection(patch.data(), 5, table.data(), 0.0, out.data());
  EXPECT_EQ(out, patch);
}

TEST(ReorderChecks, TableEntries) {
  struct Case {
    double entry;
    bool ok;
  };
  // Entries count by their whole part: 4.999 passes as pixel 4, while 0.999 falls below pixel 1.
  const Case cases[] = {{1.0, true},    {4.0, true},   {4.999, true}, {1.5, true},
                        {0.999, false}, {0.0, false},  {5.0, false},  {-1.0, false},
                        {kNaN, false},  {kInf, false}, {-kInf, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(isPixelNumber(c.entry, 4), c.ok) << c.entry;
    std::vector<double> table = {1, 2, 3, 4, 4, 3, 2, 1};
    // Index 6 is the third entry of the second column. The others stay valid, so the search must
    // give 6, or the entry count 4 * 2 = 8.
    table[6] = c.entry;
    EXPECT_EQ(firstBadTableEntry(table.data(), 4, 2), c.ok ? 8u : 6u) << c.entry;
  }
  EXPECT_EQ(firstBadTableEntry(nullptr, 4, 0), 0u);
}

TEST(ReorderChecks, DirectionValues) {
  struct Case {
    double g;
    std::size_t M, D;
    bool ok;
  };
  // For j = 0 .. M - 1 the offsets trunc(g * M + j) must stay within 0 .. M * D - 1, here 0 .. 7.
  // The last one is trunc(7.04) = 7 for g = 1.01 but trunc(8.2) = 8 for 1.3, and -0.3 starts at
  // trunc(-1.2) = -1. Without pixels there is no offset to check, so 3.0 passes, yet NaN is still
  // refused.
  const Case cases[] = {
      {0.0, 4, 2, true},    {1.0, 4, 2, true},    {0.5, 4, 2, true},
      {1.01, 4, 2, true},   {1.3, 4, 2, false},   {2.0, 4, 2, false},
      {-1.0, 4, 2, false},  {-0.1, 4, 2, true},  // offsets trunc(-0.4 + j)
      {-0.3, 4, 2, false},  {kNaN, 4, 2, false},  {kInf, 4, 2, false},
      {-kInf, 4, 2, false}, {1e300, 4, 2, false}, {0.0, 4, 0, false},
      {3.0, 0, 2, true},    {kNaN, 0, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectsTableEntries(c.g, c.M, c.D), c.ok) << c.g << " M " << c.M << " D " << c.D;
  }
  const std::vector<double> geometry = {0, 1, 0.5, 2, 0};
  // The value 2 at index 3 is the first past the two columns. Looking at only three values also
  // gives 3, this time as the count.
  EXPECT_EQ(firstBadDirection(geometry.data(), 5, 4, 2), 3u);
  EXPECT_EQ(firstBadDirection(geometry.data(), 3, 4, 2), 3u);
}

TEST(ReorderChecks, OffsetsBeyondTheIntRangeAreComparedWithoutWrapping) {
  // A table of M * D > 2^31 entries reached only through the offset arithmetic: no storage is
  // touched, only the check.
  const std::size_t M = 1u << 16;
  const std::size_t D = 1u << 17;
  // M * D is 2^33. The last column ends at offset 2^33 - 1, while g = D starts at 2^33, which
  // 32-bit arithmetic would wrap to 0 and accept.
  EXPECT_TRUE(selectsTableEntries(static_cast<double>(D - 1), M, D));
  EXPECT_FALSE(selectsTableEntries(static_cast<double>(D), M, D));
  EXPECT_EQ(entryOffset(static_cast<double>(D - 1), M, M - 1), M * D - 1);
}

TEST(Reorder, GathersAndScattersThroughOffsetsBeyondTwoToThe32) {
  // A table of M * D = 2^33 entries (64 GiB of address space, reserved but never backed):
  // only the last column's pages are touched, so offsets (D - 1) * M + j > 2^32 are really
  // used to index.
  const std::size_t M = 8;
  const std::size_t D = std::size_t{1} << 30;
  const std::size_t bytes = M * D * sizeof(double);
  const testing::SparseRegion region(bytes, (D - 1) * M * sizeof(double), M * sizeof(double));
  if (region.data() == nullptr) GTEST_SKIP() << "no 64 GiB of address space";
  auto* table = static_cast<double*>(region.data());
  const double reversed[M] = {8, 7, 6, 5, 4, 3, 2, 1};
  std::copy(reversed, reversed + M, table + (D - 1) * M);
  const std::vector<double> patch = {1, 2, 3, 4, 5, 6, 7, 8};
  const double g = static_cast<double>(D - 1);
  ASSERT_TRUE(selectsTableEntries(g, M, D));
  // Passing the start of the last column and a column count of 1 keeps the scan off the other 2^33
  // - 8 entries.
  ASSERT_EQ(firstBadTableEntry(table + (D - 1) * M, M, 1), M);
  std::vector<double> out(M);
  gatherByDirection(patch.data(), M, table, g, out.data());
  EXPECT_EQ(out, (std::vector<double>{8, 7, 6, 5, 4, 3, 2, 1}));
  std::vector<double> back(M);
  scatterByDirection(out.data(), M, table, g, back.data());
  EXPECT_EQ(back, patch);
}

}  // namespace
}  // namespace brivel
