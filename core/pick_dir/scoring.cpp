// SPDX-License-Identifier: BSD-3-Clause
// The block driver: transpose a block, score every direction of the table on it, keep the
// best per lane. The row work and the selection live in core/lanes/lane_rows.hpp and
// core/lanes/lane_selection.hpp.
#include "core/pick_dir/scoring.hpp"

#include "core/lanes/lane_rows.hpp"
#include "core/lanes/lane_selection.hpp"

namespace brivel {
namespace {

using namespace lanes;  // this file's own helpers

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
    transposeBlock<W>(job.patches, job.M, first, count, rows.pixels);
    using N = Native<W>;
    using Vector = typename N::Vector;
    constexpr std::size_t kPieces = L / W;
    Vector best[kPieces];
    Vector choice[kPieces];
    const double start = job.penalty != nullptr ? -job.penalty[0] : 0.0;
    for (std::size_t q = 0; q < kPieces; ++q) {
      best[q] = Vector{} + start;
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
      if (job.scores != nullptr) {
        double lanesScores[L];
        // A lane with a NaN coefficient scores NaN (the network leaves NaNs out).
        for (std::size_t q = 0; q < kPieces; ++q) {
          N::store(lanesScores + q * W, N::select(total[q] == total[q], score[q], total[q]));
        }
        for (std::size_t l = 0; l < count; ++l) {
          job.scores[(first + l) * job.D + d] = lanesScores[l];
        }
      }
      if (job.penalty != nullptr) {
        const Vector penalty = Vector{} + job.penalty[d];
        for (std::size_t q = 0; q < kPieces; ++q) {
          score[q] = score[q] - penalty;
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

// The block kernel of every CPU variant, W its register width in doubles.
struct PickBlocksKernel {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const BlockScoring& job, std::size_t firstBlock,
                                std::size_t lastBlock, double* scratch, double* directions) {
    pickBlocksDispatch<vectorDoubles(V)>(job, firstBlock, lastBlock, scratch, directions);
  }
};

}  // namespace

std::size_t blockScratchSize(std::size_t M, std::size_t k) {
  const std::size_t K2 = roundUpToPowerOfTwo(k);
  return (M + 2 * (M / 2) + energyRows(M, K2)) * L + kRowAlignment / sizeof(double);
}

void pickBlocks(const BlockScoring& job, std::size_t firstBlock, std::size_t lastBlock,
                double* scratch, double* directions, CpuVariant variant) {
  runOnVariant<PickBlocksKernel>(variant, job, firstBlock, lastBlock, scratch, directions);
}

}  // namespace brivel
