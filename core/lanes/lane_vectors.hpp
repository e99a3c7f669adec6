// SPDX-License-Identifier: BSD-3-Clause
// The estimator's vector helpers: a row is one value of each of kLanes patches (one lane a
// patch), and rows are worked on W doubles at a time in the compiler's own vector types (or,
// without them, arrays of W doubles), W the register width of the CPU variant being compiled
// (core/base/cpu_variant.hpp). Included by the lane kernels (Pick_Dir's scoring, keeping the
// K largest); everything here is always inlined into a variant's entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/cpu_variant.hpp"
#include "core/lanes/lane_count.hpp"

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

#if (defined(__GNUC__) || defined(__clang__)) && !defined(BRIVEL_PORTABLE_VECTORS)
#define BRIVEL_GNU_VECTORS 1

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
  static BRIVEL_INLINE Vector broadcast(double x) {
    double lanes[W];
    for (std::size_t i = 0; i < W; ++i) {
      lanes[i] = x;
    }
    return load(lanes);
  }
  static BRIVEL_INLINE void store(double* p, Vector v) { std::memcpy(p, &v, sizeof v); }
  // mask ? a : b, lane by lane, as bit operations.
  static BRIVEL_INLINE Vector select(Mask mask, Vector a, Vector b) {
    return (Vector)((mask & (Mask)a) | (~mask & (Mask)b));
  }
  // mask ? a : b, lane by lane, as the compiler's blend.
  static BRIVEL_INLINE Vector blend(Mask mask, Vector a, Vector b) { return mask ? a : b; }
  // The larger and the smaller of a and b, lane by lane (for numbers; NaN lanes are set aside
  // by the caller): each written with a comparison of its own so that each becomes one max
  // or min instruction instead of a shared mask and two blends.
  static BRIVEL_INLINE Vector larger(Vector a, Vector b) { return a < b ? b : a; }
  static BRIVEL_INLINE Vector smaller(Vector a, Vector b) { return b < a ? b : a; }
};

#else

// Compilers without GNU vector extensions (MSVC), or any compiler with
// BRIVEL_PORTABLE_VECTORS: the same operations lane by lane on arrays of W doubles, which the
// compiler vectorises as it can. Every lane gets the same IEEE operations in the same order as
// with the compiler's vectors, so the bits are the same.
template <std::size_t W>
struct PortableMask {
  std::int64_t lane[W];  // -1 (every bit) where true, 0 where false, as vector compares give

  std::int64_t operator[](std::size_t i) const { return lane[i]; }
  friend BRIVEL_INLINE PortableMask operator&(PortableMask a, PortableMask b) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] &= b.lane[i];
    return a;
  }
  friend BRIVEL_INLINE PortableMask operator|(PortableMask a, PortableMask b) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] |= b.lane[i];
    return a;
  }
  friend BRIVEL_INLINE PortableMask operator~(PortableMask a) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = ~a.lane[i];
    return a;
  }
  BRIVEL_INLINE PortableMask& operator|=(PortableMask b) { return *this = *this | b; }
};

template <std::size_t W>
struct PortableVector {
  double lane[W];

  double operator[](std::size_t i) const { return lane[i]; }
  template <typename Op>
  static BRIVEL_INLINE PortableVector each(PortableVector a, PortableVector b, Op op) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = op(a.lane[i], b.lane[i]);
    return a;
  }
  template <typename Op>
  static BRIVEL_INLINE PortableMask<W> compare(PortableVector a, PortableVector b, Op op) {
    PortableMask<W> m;
    for (std::size_t i = 0; i < W; ++i) m.lane[i] = op(a.lane[i], b.lane[i]) ? -1 : 0;
    return m;
  }
  static BRIVEL_INLINE PortableVector broadcast(double x) {
    PortableVector v;
    for (std::size_t i = 0; i < W; ++i) v.lane[i] = x;
    return v;
  }
  friend BRIVEL_INLINE PortableVector operator+(PortableVector a, PortableVector b) {
    return each(a, b, [](double x, double y) { return x + y; });
  }
  friend BRIVEL_INLINE PortableVector operator-(PortableVector a, PortableVector b) {
    return each(a, b, [](double x, double y) { return x - y; });
  }
  friend BRIVEL_INLINE PortableVector operator*(PortableVector a, PortableVector b) {
    return each(a, b, [](double x, double y) { return x * y; });
  }
  friend BRIVEL_INLINE PortableVector operator/(PortableVector a, PortableVector b) {
    return each(a, b, [](double x, double y) { return x / y; });
  }
  // A vector and a scalar, as GNU vectors take them: the scalar in every lane.
  friend BRIVEL_INLINE PortableVector operator+(PortableVector a, double x) {
    return a + broadcast(x);
  }
  friend BRIVEL_INLINE PortableVector operator-(PortableVector a) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = -a.lane[i];
    return a;
  }
  BRIVEL_INLINE PortableVector& operator+=(PortableVector b) { return *this = *this + b; }
  BRIVEL_INLINE PortableVector& operator-=(PortableVector b) { return *this = *this - b; }
  friend BRIVEL_INLINE PortableMask<W> operator<(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x < y; });
  }
  friend BRIVEL_INLINE PortableMask<W> operator>(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x > y; });
  }
  friend BRIVEL_INLINE PortableMask<W> operator<=(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x <= y; });
  }
  friend BRIVEL_INLINE PortableMask<W> operator>=(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x >= y; });
  }
  friend BRIVEL_INLINE PortableMask<W> operator==(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x == y; });
  }
  friend BRIVEL_INLINE PortableMask<W> operator!=(PortableVector a, PortableVector b) {
    return compare(a, b, [](double x, double y) { return x != y; });
  }
};

template <std::size_t W>
struct Native {
  using Vector = PortableVector<W>;
  using Mask = PortableMask<W>;
  static_assert(L % W == 0, "a row is a whole number of vectors");

  static BRIVEL_INLINE Vector load(const double* p) {
    Vector v;
    std::memcpy(v.lane, p, sizeof v.lane);
    return v;
  }
  static BRIVEL_INLINE Vector broadcast(double x) { return Vector::broadcast(x); }
  static BRIVEL_INLINE void store(double* p, Vector v) { std::memcpy(p, v.lane, sizeof v.lane); }
  static BRIVEL_INLINE Vector select(Mask mask, Vector a, Vector b) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = mask.lane[i] != 0 ? a.lane[i] : b.lane[i];
    return a;
  }
  static BRIVEL_INLINE Vector blend(Mask mask, Vector a, Vector b) { return select(mask, a, b); }
  static BRIVEL_INLINE Vector larger(Vector a, Vector b) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = a.lane[i] < b.lane[i] ? b.lane[i] : a.lane[i];
    return a;
  }
  static BRIVEL_INLINE Vector smaller(Vector a, Vector b) {
    for (std::size_t i = 0; i < W; ++i) a.lane[i] = b.lane[i] < a.lane[i] ? b.lane[i] : a.lane[i];
    return a;
  }
};

#endif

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
