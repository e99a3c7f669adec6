// SPDX-License-Identifier: BSD-3-Clause
// The choice of a Wiener stage by the least expected error, kLanes guide patches at once (one
// a vector lane, as Pick_Dir's block kernel takes them): for every patch, the candidate whose
// guide coefficients give the least sum of Wiener gains from `exempt` on (the error of the
// shrinkage, were the guide the clean patch, is sigma^2 times it), the table's directions
// first, then the DCT; ties go to the lower number. Every lane's coefficients, gains and sum
// come from the same operations in the same order as one patch's on its own (haarAnalyse or
// the DCT, wienerGain, then the gains added from 0 in order), so the choice is the same bits
// on every variant.
#include <algorithm>

#include "core/denoise/stage.hpp"
#include "core/lanes/lane_rows.hpp"

namespace brivel::denoising {
namespace {

using namespace lanes;  // this file's own helpers

// The rows of one worker's scratch: the block's pixels and Haar runs (lanes::layRows), then a
// candidate's coefficients on trial, the best so far and the DCT's two products.
struct ChoiceRows {
  BlockRows block;
  double* trial;
  double* best;
  double* dct;
};

ChoiceRows layChoiceRows(double* scratch, std::size_t M) {
  ChoiceRows rows{};
  rows.block = layRows(scratch, M);
  rows.trial = rows.block.energy;
  rows.best = rows.trial + M * L;
  rows.dct = rows.best + M * L;
  return rows;
}

struct LeastErrorBlocks {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const PatchJob& job, double* guides, std::size_t n,
                                double* directions, double* scratch) {
    constexpr std::size_t W = vectorDoubles(V);
    using N = Native<W>;
    using Vector = typename N::Vector;
    constexpr std::size_t kPieces = L / W;
    const KeepCall& rule = *job.rule;
    const std::size_t M = rule.M;
    const double s = rule.threshold;
    const ChoiceRows rows = layChoiceRows(scratch, M);
    const std::size_t candidates = job.D + (job.dctCandidate ? 1 : 0);
    const Vector one = N::broadcast(1.0);
    const Vector sigma = N::broadcast(s);
    for (std::size_t first = 0; first < n; first += L) {
      const std::size_t count = std::min(L, n - first);
      transposeBlock<W>(guides, M, first, count, rows.block.pixels);
      Vector least[kPieces] = {};
      Vector choice[kPieces] = {};
      for (std::size_t d = 0; d < candidates; ++d) {
        if (d < job.D) {
          blockCoefficients(rows.block, job.indices + d * M, M, job.passes, rows.trial);
        } else {
          dctForwardRows<W>(job.dct, rows.block.pixels, rows.trial, rows.dct);
        }
        // The gains (wienerGain lane by lane: s / |g| and s / g have the same square) take the
        // coefficients' places.
        Vector error[kPieces] = {};
        for (std::size_t j = rule.exempt; j < M; ++j) {
          for (std::size_t q = 0; q < kPieces; ++q) {
            double* const at = rows.trial + j * L + q * W;
            Vector gain = one;
            if (s != 0.0) {
              const Vector ratio = sigma / N::load(at);
              gain = one / (one + ratio * ratio);
            }
            N::store(at, gain);
            error[q] += gain;
          }
        }
        const Vector candidate = N::broadcast(static_cast<double>(d + 1));
        typename N::Mask wins[kPieces];
        for (std::size_t q = 0; q < kPieces; ++q) {
          wins[q] = d == 0 ? (one == one) : (error[q] < least[q]);
          least[q] = N::select(wins[q], error[q], least[q]);
          choice[q] = N::select(wins[q], candidate, choice[q]);
        }
        for (std::size_t j = 0; j < M; ++j) {
          for (std::size_t q = 0; q < kPieces; ++q) {
            const std::size_t at = j * L + q * W;
            N::store(rows.best + at,
                     N::select(wins[q], N::load(rows.trial + at), N::load(rows.best + at)));
          }
        }
      }
      // The chosen candidate's gains replace the guide's patch, for the patch loop to shrink by.
      untransposeBlock<W>(rows.best, M, count, guides + first * M);
      double chosen[L];
      for (std::size_t q = 0; q < kPieces; ++q) {
        N::store(chosen + q * W, choice[q]);
      }
      std::copy(chosen, chosen + count, directions + first);
    }
  }
};

}  // namespace

std::size_t leastErrorScratchValues(std::size_t M) {
  return (M + 2 * (M / 2) + 4 * M) * L + kRowAlignment / sizeof(double);
}

void chooseLeastError(const PatchJob& job, double* guides, std::size_t n, double* directions,
                      double* scratch, CpuVariant variant) {
  runOnVariant<LeastErrorBlocks>(variant, job, guides, n, directions, scratch);
}

}  // namespace brivel::denoising
