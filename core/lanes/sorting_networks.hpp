// SPDX-License-Identifier: BSD-3-Clause
// Comparator lists of the estimator's selection networks, computed at compile time.
//
// A comparator (hi, lo), hi < lo, puts the larger of two values at position hi and the
// smaller at lo, so the networks sort into descending order. Batcher's odd-even merge sort
// needs fewer comparators than the bitonic sort for the sizes the estimator uses (19 instead
// of 24 for 8 values, 63 instead of 80 for 16); the bitonic merge puts a bitonic sequence in
// order. Whatever the network, a sort yields the same values in the same order, so the
// choice changes no result.
#pragma once

#include <cstddef>

namespace brivel {
namespace networks {

struct Comparator {
  unsigned char hi;
  unsigned char lo;
};

template <std::size_t Count>
struct ComparatorList {
  Comparator at[Count == 0 ? 1 : Count];
};

// Visits Batcher's odd-even merge sort of n values (n a power of two) in order.
template <typename Visit>
constexpr void oddEvenMergeSort(std::size_t n, Visit& visit) {
  for (std::size_t p = 1; p < n; p *= 2) {
    for (std::size_t k = p; k >= 1; k /= 2) {
      for (std::size_t j = k % p; j + k < n; j += 2 * k) {
        for (std::size_t i = 0; i < k && i + j + k < n; ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) {
            visit(i + j, i + j + k);
          }
        }
      }
    }
  }
}

// Visits the bitonic merge of n values (n a power of two) into descending order.
template <typename Visit>
constexpr void bitonicMerge(std::size_t n, Visit& visit) {
  for (std::size_t stride = n / 2; stride >= 1; stride /= 2) {
    for (std::size_t i = 0; i < n; ++i) {
      if ((i & stride) == 0) {
        visit(i, i + stride);
      }
    }
  }
}

struct Counter {
  std::size_t count = 0;
  constexpr void operator()(std::size_t, std::size_t) { ++count; }
};

template <std::size_t Count>
struct Collector {
  ComparatorList<Count> list{};
  std::size_t next = 0;
  constexpr void operator()(std::size_t hi, std::size_t lo) {
    list.at[next].hi = static_cast<unsigned char>(hi);
    list.at[next].lo = static_cast<unsigned char>(lo);
    ++next;
  }
};

template <std::size_t N>
constexpr std::size_t sortSize() {
  Counter counter;
  oddEvenMergeSort(N, counter);
  return counter.count;
}

template <std::size_t N>
constexpr std::size_t mergeSize() {
  Counter counter;
  bitonicMerge(N, counter);
  return counter.count;
}

template <std::size_t N>
constexpr ComparatorList<sortSize<N>()> sortComparators() {
  Collector<sortSize<N>()> collector;
  oddEvenMergeSort(N, collector);
  return collector.list;
}

template <std::size_t N>
constexpr ComparatorList<mergeSize<N>()> mergeComparators() {
  Collector<mergeSize<N>()> collector;
  bitonicMerge(N, collector);
  return collector.list;
}

// The networks for N values (N a power of two, at most 256).
template <std::size_t N>
struct Networks {
  static_assert(N >= 1 && N <= 256 && (N & (N - 1)) == 0, "a power of two up to 256");
  static constexpr std::size_t kSortSize = sortSize<N>();
  static constexpr std::size_t kMergeSize = mergeSize<N>();
  static constexpr ComparatorList<kSortSize> kSort = sortComparators<N>();
  static constexpr ComparatorList<kMergeSize> kMerge = mergeComparators<N>();
};

}  // namespace networks
}  // namespace brivel
