// SPDX-License-Identifier: BSD-3-Clause
#include "core/lanes/sorting_networks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

namespace brivel {
namespace {

template <typename List>
void apply(const List& comparators, std::size_t count, std::vector<double>& values) {
  for (std::size_t c = 0; c < count; ++c) {
    const auto [hi, lo] = comparators.at[c];
    ASSERT_LT(hi, lo);
    ASSERT_LT(lo, values.size());
    if (values[hi] < values[lo]) {
      std::swap(values[hi], values[lo]);
    }
  }
}

// A comparator network sorts every input when it sorts every input of zeros and ones.
template <std::size_t N>
void expectSortsEveryZeroOneInput() {
  using Net = networks::Networks<N>;
  for (unsigned long bits = 0; bits < (1UL << N); ++bits) {
    std::vector<double> values(N);
    for (std::size_t i = 0; i < N; ++i) {
      values[i] = static_cast<double>((bits >> i) & 1U);
    }
    apply(Net::kSort, Net::kSortSize, values);
    ASSERT_TRUE(std::is_sorted(values.begin(), values.end(), std::greater<>())) << N << " " << bits;
  }
}

// The merge step of the selection: for sorted a and b, max(a[i], b[N-1-i]) then the merge
// gives the N largest of both, in descending order.
template <std::size_t N>
void expectMergeKeepsTheLargest(std::mt19937& random) {
  using Net = networks::Networks<N>;
  std::uniform_int_distribution<int> small(0, 5);  // many ties
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<double> a(N);
    std::vector<double> b(N);
    for (std::size_t i = 0; i < N; ++i) {
      a[i] = small(random);
      b[i] = small(random);
    }
    std::sort(a.begin(), a.end(), std::greater<>());
    std::sort(b.begin(), b.end(), std::greater<>());
    std::vector<double> both(a);
    both.insert(both.end(), b.begin(), b.end());
    std::sort(both.begin(), both.end(), std::greater<>());
    both.resize(N);
    std::vector<double> merged(N);
    for (std::size_t i = 0; i < N; ++i) {
      merged[i] = std::max(a[i], b[N - 1 - i]);
    }
    apply(Net::kMerge, Net::kMergeSize, merged);
    ASSERT_EQ(merged, both) << N;
  }
}

TEST(SortingNetworks, SortEveryInput) {
  expectSortsEveryZeroOneInput<1>();
  expectSortsEveryZeroOneInput<2>();
  expectSortsEveryZeroOneInput<4>();
  expectSortsEveryZeroOneInput<8>();
  expectSortsEveryZeroOneInput<16>();
  // Odd-even merge sort is smaller than the bitonic sort (24 and 80 comparators).
  EXPECT_EQ(networks::Networks<8>::kSortSize, 19U);
  EXPECT_EQ(networks::Networks<16>::kSortSize, 63U);
}

TEST(SortingNetworks, MergeKeepsTheLargest) {
  std::mt19937 random(5);
  expectMergeKeepsTheLargest<1>(random);
  expectMergeKeepsTheLargest<2>(random);
  expectMergeKeepsTheLargest<4>(random);
  expectMergeKeepsTheLargest<8>(random);
  expectMergeKeepsTheLargest<16>(random);
}

}  // namespace
}  // namespace brivel
