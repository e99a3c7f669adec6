// SPDX-License-Identifier: BSD-3-Clause
// A block of kLanes patches in one worker's scratch, as rows of kLanes values (one lane a
// patch): its layout, the transpose that fills the pixel rows, and the Haar passes that turn
// them into the squared coefficients of one direction. Included by the lane kernels
// (core/pick_dir/scoring.cpp, core/keep/keep_lanes.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/haar/haar_kernels.hpp"
#include "core/lanes/lane_vectors.hpp"

namespace brivel::lanes {

constexpr std::size_t kRowAlignment = L * sizeof(double);  // one cache line a row

inline std::size_t roundUpToPowerOfTwo(std::size_t k) {
  std::size_t p = 1;
  while (p < k) {
    p *= 2;
  }
  return p;
}

inline std::size_t roundUp(std::size_t value, std::size_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Rows of one worker's scratch, each kLanes doubles.
struct BlockRows {
  double* pixels;   // M rows: pixel j of every lane
  double* approx0;  // M/2 rows each: approximation runs, alternating
  double* approx1;
  double* energy;  // M rows of squared coefficients, then zero rows up to a multiple of K2
};

inline BlockRows layRows(double* scratch, std::size_t M) {
  const auto address = reinterpret_cast<std::uintptr_t>(scratch);
  const std::size_t skip = (kRowAlignment - address % kRowAlignment) % kRowAlignment;
  double* const base = scratch + skip / sizeof(double);
  const std::size_t half = M / 2;
  BlockRows rows{};
  rows.pixels = base;
  rows.approx0 = rows.pixels + M * L;
  rows.approx1 = rows.approx0 + half * L;
  rows.energy = rows.approx1 + half * L;
  return rows;
}

// Energy rows M .. energyRows(M, K2)-1 pad the last chunk of K2 rows for the selection
// networks. They must hold zeros (energies are >= 0, so zeros never displace one of the k
// largest and add nothing to a sum they enter): blockEnergies never writes them.
inline std::size_t energyRows(std::size_t M, std::size_t K2) { return roundUp(M, K2); }

// --- Row operations: each a loop over the kLanes lanes, which the compiler turns into vector
// instructions of the variant being compiled.

BRIVEL_INLINE void square(const double* BRIVEL_RESTRICT x, double* BRIVEL_RESTRICT out) {
  for (std::size_t l = 0; l < L; ++l) {
    out[l] = x[l] * x[l];
  }
}

// approx = (a + b) / sqrt(2), energy = ((a - b) / sqrt(2))^2.
BRIVEL_INLINE void analysePair(const double* BRIVEL_RESTRICT a, const double* BRIVEL_RESTRICT b,
                               double* BRIVEL_RESTRICT approx, double* BRIVEL_RESTRICT energy) {
  for (std::size_t l = 0; l < L; ++l) {
    approx[l] = (a[l] + b[l]) / kernels::kRoot2;
    const double detail = (a[l] - b[l]) / kernels::kRoot2;
    energy[l] = detail * detail;
  }
}

// approx = (a + b) / sqrt(2), detail = (a - b) / sqrt(2), as a Haar analysis pass gives them.
BRIVEL_INLINE void analysePairValues(const double* BRIVEL_RESTRICT a,
                                     const double* BRIVEL_RESTRICT b,
                                     double* BRIVEL_RESTRICT approx,
                                     double* BRIVEL_RESTRICT detail) {
  for (std::size_t l = 0; l < L; ++l) {
    approx[l] = (a[l] + b[l]) / kernels::kRoot2;
    detail[l] = (a[l] - b[l]) / kernels::kRoot2;
  }
}

BRIVEL_INLINE void copyRow(const double* BRIVEL_RESTRICT from, double* BRIVEL_RESTRICT to) {
  for (std::size_t l = 0; l < L; ++l) {
    to[l] = from[l];
  }
}

// --- The Haar passes over a transposed block, read along one direction.

// The passes of haarAnalyse over every lane, in its order: pair(a, b, approx, len, i) for
// pair i of a run of len values (rows a and b; its approximation goes to row `approx`), and
// single(row, at) for what stays as it is: a run's odd last value (at = len - 1) and, after
// the passes, the coarsest approximations (at = their place, from 0). The first pass reads
// the pixels through `index`, the direction's M pixel indices; the later ones the
// approximation run of the pass before.
template <typename Pair, typename Single>
BRIVEL_INLINE void haarPassesOnRows(const BlockRows& rows, const std::size_t* BRIVEL_RESTRICT index,
                                    std::size_t M, std::size_t passes, Pair pair, Single single) {
  const double* const pixels = rows.pixels;
  if (passes == 0) {
    for (std::size_t j = 0; j < M; ++j) {
      single(pixels + index[j] * L, j);
    }
    return;
  }
  for (std::size_t i = 0; i < M / 2; ++i) {
    pair(pixels + index[2 * i] * L, pixels + index[2 * i + 1] * L, rows.approx0 + i * L, M, i);
  }
  if (M % 2 != 0) {
    single(pixels + index[M - 1] * L, M - 1);
  }
  double* src = rows.approx0;
  double* dst = rows.approx1;
  for (std::size_t p = 1; p < passes; ++p) {
    const std::size_t len = M >> p;
    for (std::size_t i = 0; i < len / 2; ++i) {
      pair(src + 2 * i * L, src + (2 * i + 1) * L, dst + i * L, len, i);
    }
    if (len % 2 != 0) {
      single(src + (len - 1) * L, len - 1);
    }
    double* const next = dst;
    dst = src;
    src = next;
  }
  const std::size_t rest = M >> passes;
  for (std::size_t j = 0; j < rest; ++j) {
    single(src + j * L, j);
  }
}

// Writes the M Haar coefficients of every lane to rows 0 .. M-1 of `out`, laid out as
// haarAnalyse lays out one patch's (the coarsest approximations first, the finest details
// last), each from the same operations in the same order.
BRIVEL_INLINE void blockCoefficients(const BlockRows& rows,
                                     const std::size_t* BRIVEL_RESTRICT index, std::size_t M,
                                     std::size_t passes, double* BRIVEL_RESTRICT out) {
  haarPassesOnRows(
      rows, index, M, passes,
      [out](const double* a, const double* b, double* approx, std::size_t len, std::size_t i) {
        analysePairValues(a, b, approx, out + (len / 2 + i) * L);
      },
      [out](const double* row, std::size_t at) { copyRow(row, out + at * L); });
}

// Writes the M squared coefficients of every lane to energy rows 0 .. M-1, in an order of
// their own (only the values count): the passes' order.
BRIVEL_INLINE void blockEnergies(const BlockRows& rows, const std::size_t* BRIVEL_RESTRICT index,
                                 std::size_t M, std::size_t passes) {
  double* e = rows.energy;
  haarPassesOnRows(
      rows, index, M, passes,
      [&e](const double* a, const double* b, double* approx, std::size_t, std::size_t) {
        analysePair(a, b, approx, e);
        e += L;
      },
      [&e](const double* row, std::size_t) {
        square(row, e);
        e += L;
      });
}

#if defined(__has_builtin) && defined(BRIVEL_GNU_VECTORS)
#if __has_builtin(__builtin_shufflevector)
#define BRIVEL_HAS_SHUFFLE 1
#endif
#endif

#if defined(BRIVEL_HAS_SHUFFLE)
// The 4-by-4 block of doubles at `src` (rows `from` apart) goes transposed to `dst` (rows `to`
// apart), in registers. Only called from variants with 4-double vectors.
BRIVEL_INLINE void transpose4x4(const double* src, std::size_t from, double* dst, std::size_t to) {
  using N = Native<4>;
  using V = N::Vector;
  const V r0 = N::load(src);
  const V r1 = N::load(src + from);
  const V r2 = N::load(src + 2 * from);
  const V r3 = N::load(src + 3 * from);
  const V t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
  const V t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
  const V t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
  const V t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
  N::store(dst, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
  N::store(dst + to, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
  N::store(dst + 2 * to, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
  N::store(dst + 3 * to, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}
#endif

// Pixel j of patch first + l (of the M-by-N `patches`) goes to pixels[j * L + l]; lanes past
// the last patch get zeros, never read back. Whole blocks go four pixels of four patches at a
// time, as 4-by-4 transposes in registers, on variants with 4-double vectors.
template <std::size_t W>
BRIVEL_INLINE void transposeBlock(const double* patches, std::size_t M, std::size_t first,
                                  std::size_t count, double* BRIVEL_RESTRICT pixels) {
#if defined(BRIVEL_HAS_SHUFFLE)
  if constexpr (W >= 4) {
    if (count == L && M % 4 == 0) {
      for (std::size_t j = 0; j < M; j += 4) {
        for (std::size_t l = 0; l < L; l += 4) {
          transpose4x4(patches + (first + l) * M + j, M, pixels + j * L + l, L);
        }
      }
      return;
    }
  }
#endif
  for (std::size_t l = 0; l < count; ++l) {
    const double* BRIVEL_RESTRICT patch = patches + (first + l) * M;
    for (std::size_t j = 0; j < M; ++j) {
      pixels[j * L + l] = patch[j];
    }
  }
  for (std::size_t l = count; l < L; ++l) {
    for (std::size_t j = 0; j < M; ++j) {
      pixels[j * L + l] = 0.0;
    }
  }
}

// The way back: rows[j * L + l] goes to pixel j of patch l of `out` (M values a patch), for
// the first `count` lanes; whole blocks as 4-by-4 transposes, as above.
template <std::size_t W>
BRIVEL_INLINE void untransposeBlock(const double* BRIVEL_RESTRICT rows, std::size_t M,
                                    std::size_t count, double* BRIVEL_RESTRICT out) {
#if defined(BRIVEL_HAS_SHUFFLE)
  if constexpr (W >= 4) {
    if (count == L && M % 4 == 0) {
      for (std::size_t j = 0; j < M; j += 4) {
        for (std::size_t l = 0; l < L; l += 4) {
          transpose4x4(rows + j * L + l, L, out + l * M + j, M);
        }
      }
      return;
    }
  }
#endif
  for (std::size_t l = 0; l < count; ++l) {
    double* BRIVEL_RESTRICT patch = out + l * M;
    for (std::size_t j = 0; j < M; ++j) {
      patch[j] = rows[j * L + l];
    }
  }
}
}  // namespace brivel::lanes
