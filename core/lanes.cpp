// SPDX-License-Identifier: BSD-3-Clause
#include "core/lanes.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/haar_kernels.hpp"
#include "core/sorting_networks.hpp"

// The row helpers below take and return the compiler's vectors; they are always inlined, so
// no call between code of different variants passes one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace brivel {
namespace {

constexpr std::size_t L = kLanes;
constexpr std::size_t kRowAlignment = L * sizeof(double);  // one cache line a row

std::size_t roundUpToPowerOfTwo(std::size_t k) {
  std::size_t p = 1;
  while (p < k) {
    p *= 2;
  }
  return p;
}

std::size_t roundUp(std::size_t value, std::size_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Rows of one worker's scratch, each kLanes doubles.
struct BlockRows {
  double* pixels;   // M rows: pixel j of every lane
  double* approx0;  // M/2 rows each: approximation runs, alternating
  double* approx1;
  double* energy;  // M rows of squared coefficients, then zero rows up to a multiple of K2
};

BlockRows layRows(double* scratch, std::size_t M) {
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

std::size_t energyRows(std::size_t M, std::size_t K2) { return roundUp(M, K2); }

// --- Row operations: each a loop over the kLanes lanes, which the compiler turns into vector
// instructions of the variant being compiled.

BRIVEL_INLINE void square(const double* __restrict x, double* __restrict out) {
  for (std::size_t l = 0; l < L; ++l) {
    out[l] = x[l] * x[l];
  }
}

// approx = (a + b) / sqrt(2), energy = ((a - b) / sqrt(2))^2.
BRIVEL_INLINE void analysePair(const double* __restrict a, const double* __restrict b,
                               double* __restrict approx, double* __restrict energy) {
  for (std::size_t l = 0; l < L; ++l) {
    approx[l] = (a[l] + b[l]) / kernels::kRoot2;
    const double detail = (a[l] - b[l]) / kernels::kRoot2;
    energy[l] = detail * detail;
  }
}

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

// --- The squared coefficients of one direction for a transposed block.

// Writes the M squared coefficients of every lane to energy rows 0 .. M-1, in an order of
// their own (only the values count). index: the direction's M pixel indices.
BRIVEL_INLINE void blockEnergies(const BlockRows& rows, const std::size_t* __restrict index,
                                 std::size_t M, std::size_t passes) {
  double* __restrict e = rows.energy;
  const double* const pixels = rows.pixels;
  if (passes == 0) {
    for (std::size_t j = 0; j < M; ++j) {
      square(pixels + index[j] * L, e + j * L);
    }
    return;
  }
  // The first pass reads the pixels through the table.
  std::size_t half = M / 2;
  for (std::size_t i = 0; i < half; ++i) {
    analysePair(pixels + index[2 * i] * L, pixels + index[2 * i + 1] * L, rows.approx0 + i * L,
                e + i * L);
  }
  e += half * L;
  if (M % 2 != 0) {
    square(pixels + index[M - 1] * L, e);
    e += L;
  }
  // Later passes work on the approximation run of the pass before.
  double* src = rows.approx0;
  double* dst = rows.approx1;
  for (std::size_t p = 1; p < passes; ++p) {
    const std::size_t len = M >> p;
    half = len / 2;
    for (std::size_t i = 0; i < half; ++i) {
      analysePair(src + 2 * i * L, src + (2 * i + 1) * L, dst + i * L, e + i * L);
    }
    e += half * L;
    if (len % 2 != 0) {
      square(src + (len - 1) * L, e);
      e += L;
    }
    double* const next = dst;
    dst = src;
    src = next;
  }
  // The coarsest approximations.
  const std::size_t rest = M >> passes;
  for (std::size_t j = 0; j < rest; ++j) {
    square(src + j * L, e + j * L);
  }
}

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

#if defined(__clang__)
#define BRIVEL_UNROLL _Pragma("unroll")
#else
#define BRIVEL_UNROLL _Pragma("GCC unroll 64")
#endif

// The same selection on one vector of lanes at a time, for a K2 the compiler knows: the
// comparators come from compile-time lists (core/sorting_networks.hpp) and are expanded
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

// For the vector of lanes at offset `piece`: the sum of the k largest of energy rows
// 0 .. count-1 (count a multiple of K2, k <= K2), largest first, and the sum of all of them
// (NaN when one of them is). Chunks of K2 rows are sorted and merged as keepLargest does.
template <std::size_t W, std::size_t K2>
BRIVEL_INLINE void scoreInRegisters(const double* rows, std::size_t count, std::size_t k,
                                    std::size_t piece, typename Native<W>::Vector& score,
                                    typename Native<W>::Vector& total) {
  using N = Native<W>;
  typename N::Vector list[K2];
  total = typename N::Vector{};
  BRIVEL_UNROLL
  for (std::size_t i = 0; i < K2; ++i) {
    list[i] = N::load(rows + i * L + piece);
    total += list[i];
  }
  sortDescendingInRegisters<W, K2>(list);
  for (std::size_t c = K2; c < count; c += K2) {
    typename N::Vector chunk[K2];
    BRIVEL_UNROLL
    for (std::size_t i = 0; i < K2; ++i) {
      chunk[i] = N::load(rows + (c + i) * L + piece);
      total += chunk[i];
    }
    sortDescendingInRegisters<W, K2>(chunk);
    BRIVEL_UNROLL
    for (std::size_t i = 0; i < K2; ++i) {
      list[i] = N::larger(list[i], chunk[K2 - 1 - i]);
    }
    mergeDescendingInRegisters<W, K2>(list);
  }
  score = list[0];
  BRIVEL_UNROLL
  for (std::size_t r = 1; r < K2; ++r) {
    if (r < k) {
      score += list[r];
    }
  }
}

// --- One block.

#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define BRIVEL_HAS_SHUFFLE 1
#endif
#endif

// Pixel j of patch first + l goes to pixels[j * L + l]; lanes past the last patch get zeros,
// never read back. Whole blocks go four pixels of four patches at a time, as 4-by-4
// transposes in registers, on variants with 4-double vectors.
template <std::size_t W>
BRIVEL_INLINE void transposeBlock(const BlockScoring& job, std::size_t first, std::size_t count,
                                  double* __restrict pixels) {
  const std::size_t M = job.M;
#if defined(BRIVEL_HAS_SHUFFLE)
  if constexpr (W >= 4) {
    if (count == L && M % 4 == 0) {
      using N = Native<4>;
      using V = N::Vector;
      for (std::size_t j = 0; j < M; j += 4) {
        for (std::size_t l = 0; l < L; l += 4) {
          const double* const p = job.patches + (first + l) * M + j;
          const V r0 = N::load(p);
          const V r1 = N::load(p + M);
          const V r2 = N::load(p + 2 * M);
          const V r3 = N::load(p + 3 * M);
          const V t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
          const V t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
          const V t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
          const V t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
          double* const out = pixels + j * L + l;
          N::store(out, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
          N::store(out + L, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
          N::store(out + 2 * L, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
          N::store(out + 3 * L, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
        }
      }
      return;
    }
  }
#endif
  for (std::size_t l = 0; l < count; ++l) {
    const double* __restrict patch = job.patches + (first + l) * M;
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

template <std::size_t W, std::size_t FixedK2>
BRIVEL_INLINE void pickBlocksBody(const BlockScoring& job, std::size_t firstBlock,
                                  std::size_t lastBlock, double* scratch, double* directions) {
  const std::size_t M = job.M;
  const std::size_t K2 = FixedK2 != 0 ? FixedK2 : roundUpToPowerOfTwo(job.k);
  const BlockRows rows = layRows(scratch, M);
  const std::size_t padded = energyRows(M, K2);
  double* const energy = rows.energy;
  for (std::size_t b = firstBlock; b < lastBlock; ++b) {
    const std::size_t first = b * L;
    const std::size_t count = job.N - first < L ? job.N - first : L;
    transposeBlock<W>(job, first, count, rows.pixels);
    using N = Native<W>;
    using Vector = typename N::Vector;
    constexpr std::size_t kPieces = L / W;
    Vector best[kPieces];
    Vector choice[kPieces];
    for (std::size_t q = 0; q < kPieces; ++q) {
      best[q] = Vector{};
      choice[q] = Vector{} + 1.0;
    }
    for (std::size_t d = 0; d < job.D; ++d) {
      const Vector candidate = Vector{} + static_cast<double>(d + 1);
      // A NaN among the energies makes the lane's sum of all of them NaN (they are squares,
      // so no NaN comes from adding infinities); such a score never wins.
      Vector score[kPieces];
      Vector total[kPieces];
      blockEnergies(rows, job.indices + d * M, M, job.passes);
      if constexpr (FixedK2 != 0) {
        // Rows M .. padded-1 are never written here: they keep the zeros of the allocation.
        for (std::size_t q = 0; q < kPieces; ++q) {
          scoreInRegisters<W, FixedK2>(energy, padded, job.k, q * W, score[q], total[q]);
        }
      } else {
        for (std::size_t q = 0; q < kPieces; ++q) {
          total[q] = Vector{};
        }
        for (std::size_t j = 0; j < M; ++j) {
          for (std::size_t q = 0; q < kPieces; ++q) {
            total[q] += N::load(energy + j * L + q * W);
          }
        }
        // Zero rows complete the last chunk (the network moved values into them last time):
        // energies are >= 0, so they never displace one of the k largest (k <= M) and add
        // nothing to a sum they would enter.
        for (std::size_t j = M * L; j < padded * L; ++j) {
          energy[j] = 0.0;
        }
        keepLargest<W>(energy, padded, K2);
        // The k largest, largest first.
        for (std::size_t q = 0; q < kPieces; ++q) {
          score[q] = N::load(energy + q * W);
          for (std::size_t r = 1; r < job.k; ++r) {
            score[q] += N::load(energy + r * L + q * W);
          }
        }
      }
      for (std::size_t q = 0; q < kPieces; ++q) {
        const typename N::Mask wins = (score[q] > best[q]) & (total[q] == total[q]);
        best[q] = N::select(wins, score[q], best[q]);
        choice[q] = N::select(wins, candidate, choice[q]);
      }
    }
    double chosen[L];
    for (std::size_t q = 0; q < kPieces; ++q) {
      N::store(chosen + q * W, choice[q]);
    }
    for (std::size_t l = 0; l < count; ++l) {
      directions[first + l] = chosen[l];
    }
  }
}

// Small kept counts get a network whose size the compiler knows.
template <std::size_t W>
BRIVEL_INLINE void pickBlocksDispatch(const BlockScoring& job, std::size_t firstBlock,
                                      std::size_t lastBlock, double* scratch, double* directions) {
  switch (roundUpToPowerOfTwo(job.k)) {
    case 1:
      return pickBlocksBody<W, 1>(job, firstBlock, lastBlock, scratch, directions);
    case 2:
      return pickBlocksBody<W, 2>(job, firstBlock, lastBlock, scratch, directions);
    case 4:
      return pickBlocksBody<W, 4>(job, firstBlock, lastBlock, scratch, directions);
    case 8:
      return pickBlocksBody<W, 8>(job, firstBlock, lastBlock, scratch, directions);
    case 16:
      return pickBlocksBody<W, 16>(job, firstBlock, lastBlock, scratch, directions);
    default:
      return pickBlocksBody<W, 0>(job, firstBlock, lastBlock, scratch, directions);
  }
}

void pickBlocksBaseline(const BlockScoring& job, std::size_t firstBlock, std::size_t lastBlock,
                        double* scratch, double* directions) {
  pickBlocksDispatch<2>(job, firstBlock, lastBlock, scratch, directions);
}

#if BRIVEL_X86_VARIANTS
BRIVEL_TARGET_AVX2 void pickBlocksAvx2(const BlockScoring& job, std::size_t firstBlock,
                                       std::size_t lastBlock, double* scratch, double* directions) {
  pickBlocksDispatch<4>(job, firstBlock, lastBlock, scratch, directions);
}

BRIVEL_TARGET_AVX512 void pickBlocksAvx512(const BlockScoring& job, std::size_t firstBlock,
                                           std::size_t lastBlock, double* scratch,
                                           double* directions) {
  pickBlocksDispatch<8>(job, firstBlock, lastBlock, scratch, directions);
}
#endif

}  // namespace

std::size_t blockScratchSize(std::size_t M, std::size_t k) {
  const std::size_t K2 = roundUpToPowerOfTwo(k);
  return (M + 2 * (M / 2) + energyRows(M, K2)) * L + kRowAlignment / sizeof(double);
}

void pickBlocks(const BlockScoring& job, std::size_t firstBlock, std::size_t lastBlock,
                double* scratch, double* directions, CpuVariant variant) {
  switch (usableCpuVariant(variant)) {
#if BRIVEL_X86_VARIANTS
    case CpuVariant::kAvx512:
      return pickBlocksAvx512(job, firstBlock, lastBlock, scratch, directions);
    case CpuVariant::kAvx2:
      return pickBlocksAvx2(job, firstBlock, lastBlock, scratch, directions);
#endif
    default:
      return pickBlocksBaseline(job, firstBlock, lastBlock, scratch, directions);
  }
}

}  // namespace brivel
