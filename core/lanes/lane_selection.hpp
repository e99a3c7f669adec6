// SPDX-License-Identifier: BSD-3-Clause
// The k largest squared coefficients of every lane of a block, by max/min networks that never
// branch on the data: in memory for any power-of-two chunk size K2, and in registers, with
// comparators from compile-time lists (core/lanes/sorting_networks.hpp), for a K2 the compiler
// knows. Included by core/pick_dir/scoring.cpp only.
#pragma once

#include <cstddef>
#include <utility>

#include "core/lanes/lane_vectors.hpp"
#include "core/lanes/sorting_networks.hpp"

namespace brivel::lanes {

// --- The K2 largest values of every lane (K2 a power of two), by bitonic networks.

// Sorts rows 0 .. K2-1 into descending order, lane by lane.
template <std::size_t W>
BRIVEL_INLINE void sortDescending(double* rows, std::size_t K2) {
  for (std::size_t size = 2; size <= K2; size *= 2) {
    for (std::size_t stride = size / 2; stride > 0; stride /= 2) {
      for (std::size_t i = 0; i < K2; ++i) {
        const std::size_t j = i ^ stride;
        if (j > i) {
          if ((i & size) == 0) {
            orderPair<W>(rows + i * L, rows + j * L);
          } else {
            orderPair<W>(rows + j * L, rows + i * L);
          }
        }
      }
    }
  }
}

// Sorts a bitonic sequence of K2 rows into descending order.
template <std::size_t W>
BRIVEL_INLINE void mergeDescending(double* rows, std::size_t K2) {
  for (std::size_t stride = K2 / 2; stride > 0; stride /= 2) {
    for (std::size_t i = 0; i < K2; ++i) {
      const std::size_t j = i ^ stride;
      if (j > i) {
        orderPair<W>(rows + i * L, rows + j * L);
      }
    }
  }
}

// Leaves in rows 0 .. K2-1, descending, the K2 largest of rows 0 .. count-1 (count a multiple
// of K2). Each further chunk is sorted descending too; the larger of list[i] and
// chunk[K2-1-i] then form a bitonic sequence that holds the K2 largest of both.
template <std::size_t W>
BRIVEL_INLINE void keepLargest(double* rows, std::size_t count, std::size_t K2) {
  sortDescending<W>(rows, K2);
  for (std::size_t c = K2; c < count; c += K2) {
    double* const chunk = rows + c * L;
    sortDescending<W>(chunk, K2);
    for (std::size_t i = 0; i < K2; ++i) {
      keepLarger<W>(rows + i * L, chunk + (K2 - 1 - i) * L);
    }
    mergeDescending<W>(rows, K2);
  }
}

// The same selection on one vector of lanes at a time, for a K2 the compiler knows: the
// comparators come from compile-time lists (core/lanes/sorting_networks.hpp) and are expanded
// one by one, so every row index is a constant and the rows stay in registers.
template <std::size_t W>
BRIVEL_INLINE void orderInRegisters(typename Native<W>::Vector& hi,
                                    typename Native<W>::Vector& lo) {
  using N = Native<W>;
  const typename N::Vector a = hi;
  const typename N::Vector b = lo;
  hi = N::larger(a, b);
  lo = N::smaller(a, b);
}

template <std::size_t W, std::size_t K2, std::size_t... I>
BRIVEL_INLINE void sortInRegisters(typename Native<W>::Vector (&r)[K2], std::index_sequence<I...>) {
  using Net = networks::Networks<K2>;
  (orderInRegisters<W>(r[Net::kSort.at[I].hi], r[Net::kSort.at[I].lo]), ...);
}

template <std::size_t W, std::size_t K2, std::size_t... I>
BRIVEL_INLINE void mergeInRegisters(typename Native<W>::Vector (&r)[K2],
                                    std::index_sequence<I...>) {
  using Net = networks::Networks<K2>;
  (orderInRegisters<W>(r[Net::kMerge.at[I].hi], r[Net::kMerge.at[I].lo]), ...);
}

template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void sortDescendingInRegisters(typename Native<W>::Vector (&r)[K2]) {
  sortInRegisters<W, K2>(r, std::make_index_sequence<networks::Networks<K2>::kSortSize>{});
}

template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void mergeDescendingInRegisters(typename Native<W>::Vector (&r)[K2]) {
  mergeInRegisters<W, K2>(r, std::make_index_sequence<networks::Networks<K2>::kMergeSize>{});
}

// For the vector of lanes at offset `piece`: the K2 largest of rows 0 .. count-1 (count a
// multiple of K2) into list[0 .. K2-1], descending, and (with kTotal) the sum of all of them
// (NaN when one of them is). Chunks of K2 rows are sorted and merged as keepLargest does.
template <std::size_t W, std::size_t K2, bool kTotal>
BRIVEL_INLINE void largestInRegisters(const double* rows, std::size_t count, std::size_t piece,
                                      typename Native<W>::Vector (&list)[K2],
                                      typename Native<W>::Vector& total) {
  using N = Native<W>;
  total = typename N::Vector{};
  BRIVEL_UNROLL
  for (std::size_t i = 0; i < K2; ++i) {
    list[i] = N::load(rows + i * L + piece);
    if constexpr (kTotal) {
      total += list[i];
    }
  }
  sortDescendingInRegisters<W, K2>(list);
  for (std::size_t c = K2; c < count; c += K2) {
    typename N::Vector chunk[K2];
    BRIVEL_UNROLL
    for (std::size_t i = 0; i < K2; ++i) {
      chunk[i] = N::load(rows + (c + i) * L + piece);
      if constexpr (kTotal) {
        total += chunk[i];
      }
    }
    sortDescendingInRegisters<W, K2>(chunk);
    BRIVEL_UNROLL
    for (std::size_t i = 0; i < K2; ++i) {
      list[i] = N::larger(list[i], chunk[K2 - 1 - i]);
    }
    mergeDescendingInRegisters<W, K2>(list);
  }
}

// The sum of the k largest of energy rows 0 .. count-1 (k <= K2), largest first, and the sum
// of all of them, for the vector of lanes at offset `piece`.
template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void scoreInRegisters(const double* rows, std::size_t count, std::size_t k,
                                    std::size_t piece, typename Native<W>::Vector& score,
                                    typename Native<W>::Vector& total) {
  typename Native<W>::Vector list[K2];
  largestInRegisters<W, K2, true>(rows, count, piece, list, total);
  score = list[0];
  BRIVEL_UNROLL
  for (std::size_t r = 1; r < K2; ++r) {
    if (r < k) {
      score += list[r];
    }
  }
}

}  // namespace brivel::lanes
