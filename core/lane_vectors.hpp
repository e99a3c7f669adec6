// SPDX-License-Identifier: BSD-3-Clause
// The estimator's vector helpers: a row is one value of each of kLanes patches (one lane a
// patch), and rows are worked on W doubles at a time in the compiler's own vector types, W
// the register width of the CPU variant being compiled (core/cpu_variant.hpp). Included by
// core/lanes.cpp only; everything here is always inlined into a variant's entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu_variant.hpp"
#include "core/lanes.hpp"

// The helpers take and return the compiler's vectors; they are always inlined, so no call
// between code of different variants passes one (GCC's and clang's notes on the ABI of
// passing wide vectors do not apply).
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace brivel::lanes {

constexpr std::size_t L = kLanes;

// The comparisons use vectors of the compiler's own, W doubles each (the variant's register
// width), kLanes / W of them a row: written as plain loops, or with a vector wider than the
// registers, they become scalar branches or moves.
template <std::size_t W>
struct Native {
  typedef double Vector __attribute__((vector_size(W * sizeof(double))));
  typedef std::int64_t Mask __attribute__((vector_size(W * sizeof(double))));
  static_assert(L % W == 0, "a row is a whole number of vectors");

  static BRIVEL_INLINE Vector load(const double* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static BRIVEL_INLINE void store(double* p, Vector v) { std::memcpy(p, &v, sizeof v); }
  // mask ? a : b, lane by lane, as bit operations.
  static BRIVEL_INLINE Vector select(Mask mask, Vector a, Vector b) {
    return (Vector)((mask & (Mask)a) | (~mask & (Mask)b));
  }
  // The larger and the smaller of a and b, lane by lane (for numbers; NaN lanes are set aside
  // by the caller): each written with a comparison of its own so that each becomes one max
  // or min instruction instead of a shared mask and two blends.
  static BRIVEL_INLINE Vector larger(Vector a, Vector b) { return a < b ? b : a; }
  static BRIVEL_INLINE Vector smaller(Vector a, Vector b) { return b < a ? b : a; }
};

// hi, lo = max, min of hi and lo, lane by lane.
template <std::size_t W>
BRIVEL_INLINE void orderPair(double* hi, double* lo) {
  using N = Native<W>;
  for (std::size_t p = 0; p < L; p += W) {
    const typename N::Vector a = N::load(hi + p);
    const typename N::Vector b = N::load(lo + p);
    N::store(hi + p, N::larger(a, b));
    N::store(lo + p, N::smaller(a, b));
  }
}

// list = max(list, other), lane by lane.
template <std::size_t W>
BRIVEL_INLINE void keepLarger(double* list, const double* other) {
  using N = Native<W>;
  for (std::size_t p = 0; p < L; p += W) {
    const typename N::Vector a = N::load(list + p);
    const typename N::Vector b = N::load(other + p);
    N::store(list + p, N::larger(a, b));
  }
}

}  // namespace brivel::lanes
