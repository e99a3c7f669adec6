// SPDX-License-Identifier: BSD-3-Clause
// The K largest of every patch, kLanes patches at once: a block is transposed so that
// coefficient j of every patch is one row, the sizes of the ranked coefficients go
// through the estimator's max/min networks (core/lanes/lane_selection.hpp), which leave the K-th
// largest of every lane without a branch on the data, and one pass keeps what is above it
// and the first ties at it.

#include <cmath>
#include <limits>

#include "core/keep/keep_rules.hpp"
#include "core/lanes/lane_rows.hpp"
#include "core/lanes/lane_selection.hpp"

namespace brivel {
namespace {

using namespace lanes;  // this file's own helpers

// Below every size: pads the networks' last chunk and stands for NaN, which is kept
// outside the ranking.
constexpr double kUnranked = -1.0;

struct KeepRows {
  double* re;      // M rows
  double* im;      // M rows (complex data)
  double* sizes;   // ranked rows, padded to a multiple of K2
  double* sorted;  // the same, for the in-memory networks to reorder
};

KeepRows layKeepRows(double* scratch, std::size_t M, std::size_t padded) {
  const auto address = reinterpret_cast<std::uintptr_t>(scratch);
  const std::size_t skip = (kRowAlignment - address % kRowAlignment) % kRowAlignment;
  double* const base = scratch + skip / sizeof(double);
  return KeepRows{base, base + M * L, base + 2 * M * L, base + (2 * M + padded) * L};
}

// The K-th largest size of every lane into t[0 .. L-1].
template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void kthOfLanes(const KeepRows& rows, std::size_t padded, std::size_t K, double* t) {
  using N = Native<W>;
  if constexpr (K2 != 0) {
    for (std::size_t q = 0; q < L / W; ++q) {
      typename N::Vector list[K2];
      typename N::Vector unused;
      largestInRegisters<W, K2, false>(rows.sizes, padded, q * W, list, unused);
      N::store(t + q * W, list[K - 1]);
    }
  } else {
    for (std::size_t j = 0; j < padded * L; ++j) {
      rows.sorted[j] = rows.sizes[j];
    }
    keepLargest<W>(rows.sorted, padded, roundUpToPowerOfTwo(K));
    for (std::size_t l = 0; l < L; ++l) {
      t[l] = rows.sorted[(K - 1) * L + l];
    }
  }
}

// Row r of sizes = the size of value row exempt + r: |x| for real data, re^2 + im^2 for
// complex data, kUnranked for NaN. Returns false when a complex sum of squares is not a normal
// double (nor the zero of c = 0): its overflow or underflow would rank wrongly here, and the
// block is left to the patch-by-patch path, whose keys keep every size apart.
template <std::size_t W>
BRIVEL_INLINE bool sizeRows(const KeepRows& rows, std::size_t exempt, std::size_t ranked,
                            bool complex) {
  using N = Native<W>;
  using V = typename N::Vector;
  using Mask = typename N::Mask;
  const V zero = V{} + 0.0;
  const V unranked = zero + kUnranked;
  const V smallest = zero + std::numeric_limits<double>::min();
  const V largest = zero + std::numeric_limits<double>::max();
  Mask outOfRange{};
  for (std::size_t r = 0; r < ranked; ++r) {
    for (std::size_t q = 0; q < L; q += W) {
      const V x = N::load(rows.re + (exempt + r) * L + q);
      V size = N::blend(x < zero, -x, x);
      if (complex) {
        const V y = N::load(rows.im + (exempt + r) * L + q);
        size = x * x + y * y;
        const Mask normal = (size >= smallest) & (size <= largest);
        const Mask nonzero = (x != zero) | (y != zero);
        outOfRange |= ~normal & nonzero & (size == size);
      }
      N::store(rows.sizes + r * L + q, N::blend(size == size, size, unranked));
    }
  }
  bool inRange = true;
  for (std::size_t w = 0; w < W; ++w) {
    inRange = inRange && outOfRange[w] == 0;
  }
  return inRange;
}

// How many of each lane's ties at t are kept: K less those above it.
template <std::size_t W>
BRIVEL_INLINE void tiesKept(const KeepRows& rows, std::size_t ranked, std::size_t K,
                            const double* t, double* ties) {
  using N = Native<W>;
  using V = typename N::Vector;
  const V zero = V{} + 0.0;
  const V one = zero + 1.0;
  for (std::size_t q = 0; q < L; q += W) {
    const V threshold = N::load(t + q);
    V left = zero + static_cast<double>(K);
    for (std::size_t r = 0; r < ranked; ++r) {
      left -= N::blend(N::load(rows.sizes + r * L + q) > threshold, one, zero);
    }
    N::store(ties + q, left);
  }
}

// Rows exempt .. M-1 of the block's values become what is kept of them: above t, or among
// the first `ties` at t (rows in patch order), or NaN (its size stood at kUnranked,
// below t, and it is never a tie). In the variant's vectors, each step one comparison and
// one blend: no branch on the data.
template <std::size_t W, bool kComplex>
BRIVEL_INLINE void keepRows(const KeepRows& rows, std::size_t exempt, std::size_t M,
                            const double* t, const double* ties) {
  using N = Native<W>;
  using V = typename N::Vector;
  const V zero = V{} + 0.0;
  const V one = zero + 1.0;
  for (std::size_t q = 0; q < L; q += W) {
    const V threshold = N::load(t + q);
    V left = N::load(ties + q);
    for (std::size_t j = exempt; j < M; ++j) {
      double* const x = rows.re + j * L + q;
      double* const y = rows.im + j * L + q;
      const V re = N::load(x);
      const V s = N::load(rows.sizes + (j - exempt) * L + q);
      V tie = N::blend(s == threshold, one, zero);
      tie = N::blend(left > zero, tie, zero);
      tie = N::blend(re != re, zero, tie);
      V im = zero;
      if constexpr (kComplex) {
        im = N::load(y);
        tie = N::blend(im != im, zero, tie);
      }
      left -= tie;
      // keep: 1 where the value stays, else 0.
      V keep = N::blend(s > threshold, one, tie);
      keep = N::blend(re != re, one, keep);
      if constexpr (kComplex) {
        keep = N::blend(im != im, one, keep);
        N::store(y, N::blend(keep > zero, im, zero));
      }
      N::store(x, N::blend(keep > zero, re, zero));
    }
  }
}

template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void keepBlocksBody(const KeepCall& call, std::size_t firstBlock,
                                  std::size_t lastBlock, double* scratch, std::uint64_t* keys,
                                  double* outRe, double* outIm) {
  const std::size_t M = call.M;
  const std::size_t ranked = M - call.exempt;
  const std::size_t K = call.count;
  const std::size_t padded = energyRows(ranked, roundUpToPowerOfTwo(K));
  const KeepRows rows = layKeepRows(scratch, M, padded);
  for (std::size_t b = firstBlock; b < lastBlock; ++b) {
    const std::size_t first = b * L;
    const std::size_t count = call.N - first < L ? call.N - first : L;
    transposeBlock<W>(call.re, M, first, count, rows.re);
    if (call.im != nullptr) {
      transposeBlock<W>(call.im, M, first, count, rows.im);
    }
    if (!sizeRows<W>(rows, call.exempt, ranked, call.im != nullptr)) {
      keeping::keepLargestOfPatches(call, keeping::Outputs{outRe, outIm}, first, first + count,
                                    keys);
      continue;
    }
    for (std::size_t j = ranked * L; j < padded * L; ++j) {
      rows.sizes[j] = kUnranked;
    }
    double t[L];
    kthOfLanes<W, K2>(rows, padded, K, t);
    double ties[L];
    tiesKept<W>(rows, ranked, K, t, ties);
    // Row by row, lane by lane, without a branch: rows of what is kept replace the rows of
    // the values, which then go back to the patches' own layout.
    if (call.im == nullptr) {
      keepRows<W, false>(rows, call.exempt, M, t, ties);
    } else {
      keepRows<W, true>(rows, call.exempt, M, t, ties);
    }
    untransposeBlock<W>(rows.re, M, count, outRe + first * M);
    if (outIm != nullptr) {
      untransposeBlock<W>(rows.im, M, count, outIm + first * M);
    }
  }
}

template <std::size_t W>
BRIVEL_INLINE void keepBlocksDispatch(const KeepCall& call, std::size_t firstBlock,
                                      std::size_t lastBlock, double* scratch, std::uint64_t* keys,
                                      double* outRe, double* outIm) {
  switch (roundUpToPowerOfTwo(call.count)) {
    case 1:
      return keepBlocksBody<W, 1>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
    case 2:
      return keepBlocksBody<W, 2>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
    case 4:
      return keepBlocksBody<W, 4>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
    case 8:
      return keepBlocksBody<W, 8>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
    case 16:
      return keepBlocksBody<W, 16>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
    default:
      return keepBlocksBody<W, 0>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
  }
}

struct KeepBlocksKernel {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const KeepCall& call, std::size_t firstBlock, std::size_t lastBlock,
                                double* scratch, std::uint64_t* keys, double* outRe,
                                double* outIm) {
    // At most 4 doubles a vector: GCC 12 turns the blends of 8-double vectors into scalar
    // code here, where 4-double ones stay in vectors (measured twice as fast on AVX-512).
    constexpr std::size_t W = vectorDoubles(V) < 4 ? vectorDoubles(V) : 4;
    keepBlocksDispatch<W>(call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
  }
};

}  // namespace

std::size_t keepBlockCount(std::size_t N) { return (N + kLanes - 1) / kLanes; }

std::size_t keepBlockScratchSize(std::size_t M, std::size_t count) {
  const std::size_t padded = lanes::energyRows(M, lanes::roundUpToPowerOfTwo(count));
  return (2 * M + 2 * padded) * kLanes + lanes::kRowAlignment / sizeof(double);
}

void keepLargestOfBlocks(const KeepCall& call, std::size_t firstBlock, std::size_t lastBlock,
                         double* scratch, std::uint64_t* keys, double* outRe, double* outIm,
                         CpuVariant variant) {
  runOnVariant<KeepBlocksKernel>(variant, call, firstBlock, lastBlock, scratch, keys, outRe, outIm);
}

}  // namespace brivel
