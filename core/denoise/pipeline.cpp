// SPDX-License-Identifier: BSD-3-Clause
// A chunk of patches through every step: cut, pick, transform, keep (or shrink), invert.
#include <algorithm>

#include "core/denoise/stage.hpp"
#include "core/grid/grid.hpp"
#include "core/haar/haar.hpp"
#include "core/haar/haar_kernels.hpp"
#include "core/haar/reorder.hpp"
#include "core/keep/keep.hpp"

namespace brivel::denoising {
namespace {

// Patch i of the chunk, in place: gather along its direction, analyse, keep (or shrink by the
// guide's coefficients, analysed the same way), synthesise, put the values back at their
// pixels. The same kernels, in the same order, as the modules'.
struct PatchLoop {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const PatchJob& job, double* chunk, std::size_t first,
                                std::size_t last, double* work, std::uint64_t* keys) {
    const KeepCall& rule = *job.rule;
    const std::size_t M = rule.M;
    double* const ordered = work;
    double* const coefficients = work + M;
    double* const kept = work + 2 * M;
    double* const kernelScratch = work + 3 * M;
    double* const guideOrdered = work + 4 * M;
    double* const guideCoefficients = work + 5 * M;
    double* const dctScratch = work + 6 * M;
    const bool wiener = rule.rule == KeepRule::kWiener;
    for (std::size_t i = first; i < last; ++i) {
      double* const patch = chunk + i * M;
      const std::size_t d = static_cast<std::size_t>(job.directions[i]) - 1;
      const bool dct = d == job.D;
      if (dct) {
        job.dct->forward(patch, false, coefficients, dctScratch);
      } else {
        gatherByIndex(patch, M, job.indices + d * M, ordered);
        kernels::analyse(ordered, M, job.passes, coefficients, kernelScratch);
      }
      double weight = 1.0;
      if (wiener) {
        if (dct) {
          job.dct->forward(job.guides + i * M, false, guideCoefficients, dctScratch);
        } else {
          gatherByIndex(job.guides + i * M, M, job.indices + d * M, guideOrdered);
          kernels::analyse(guideOrdered, M, job.passes, guideCoefficients, kernelScratch);
        }
        weight = wienerPatch(coefficients, guideCoefficients, M, rule.exempt, rule.threshold, kept);
      } else {
        keepPatch(rule, coefficients, kept, keys);
        if (job.weights != nullptr) {
          weight = keptWeight(kept, M);
        }
      }
      if (job.weights != nullptr) {
        job.weights[i] = weight;
      }
      if (dct) {
        job.dct->inverse(kept, false, patch, dctScratch);
      } else {
        kernels::synthesise(kept, M, job.passes, ordered, kernelScratch);
        gatherByIndex(ordered, M, job.inverse + d * M, patch);
      }
    }
  }
};

// The choice of a Wiener stage by the least expected error: for patch i of the chunk, the
// candidate whose guide coefficients give the least sum of Wiener gains from `exempt` on (the
// error of the shrinkage, were the guide the clean patch, is sigma^2 times it), the table's
// directions first, then the DCT; ties go to the lower number.
struct LeastErrorChoice {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const PatchJob& job, std::size_t n, double* directions,
                                double* work) {
    const KeepCall& rule = *job.rule;
    const std::size_t M = rule.M;
    double* const ordered = work;
    double* const coefficients = work + M;
    double* const gains = work + 2 * M;
    double* const kernelScratch = work + 3 * M;
    double* const dctScratch = work + 6 * M;
    const std::size_t candidates = job.D + (job.dct != nullptr ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
      const double* const guide = job.guides + i * M;
      double best = 0.0;
      std::size_t chosen = 0;
      for (std::size_t d = 0; d < candidates; ++d) {
        if (d == job.D) {
          job.dct->forward(guide, false, coefficients, dctScratch);
        } else {
          gatherByIndex(guide, M, job.indices + d * M, ordered);
          kernels::analyse(ordered, M, job.passes, coefficients, kernelScratch);
        }
        const double error = wienerGainSum(coefficients, M, rule.exempt, rule.threshold, gains);
        if (d == 0 || error < best) {
          best = error;
          chosen = d;
        }
      }
      directions[i] = static_cast<double>(chosen + 1);
    }
  }
};

}  // namespace

// A chunk's patches and their weights: the values a buffer holds.
std::size_t chunkResultValues(std::size_t M) { return kChunkPatches * M + kChunkPatches; }

std::size_t chunkScratchValues(std::size_t M, std::size_t k) {
  return kHelpBuffers * chunkResultValues(M) + kChunkPatches * M + kChunkPatches + workValues(M) +
         blockScratchSize(M, std::max<std::size_t>(k, 1));
}

// Worker `slot`'s scratch, its results in buffer `buffer`.
ChunkScratch chunkScratch(const DenoiseWorkspace& workspace, std::size_t M, std::size_t slot,
                          std::size_t buffer) {
  double* const at = workspace.chunks.data() + slot * workspace.perWorker;
  ChunkScratch scratch{};
  scratch.patches = at + buffer * chunkResultValues(M);
  scratch.weights = scratch.patches + kChunkPatches * M;
  scratch.guides = at + kHelpBuffers * chunkResultValues(M);
  scratch.directions = scratch.guides + kChunkPatches * M;
  scratch.work = scratch.directions + kChunkPatches;
  scratch.pick = scratch.work + workValues(M);
  scratch.keys = workspace.keys.data() + slot * M;
  return scratch;
}

std::size_t chunksPerColumn(const PatchGrid& grid) {
  return (grid.rows + kChunkPatches - 1) / kChunkPatches;
}

ChunkPlace chunkPlace(const PatchGrid& grid, std::size_t first, std::size_t k) {
  const std::size_t r0 = k % chunksPerColumn(grid) * kChunkPatches;
  return {first + k / chunksPerColumn(grid), r0, std::min(kChunkPatches, grid.rows - r0)};
}

// The chunk's patches through every step, left in scratch.patches (and their weights in
// scratch.weights).
void runChunk(const Stage& stage, const ChunkScratch& scratch, const ChunkPlace& place) {
  const PatchGrid& grid = stage.call->grid;
  const std::size_t n = place.n;
  const std::size_t p0 = place.c * grid.rows + place.r0;
  cutPatches(stage.picture, grid, p0, p0 + n, scratch.patches, stage.call->rowMajor);
  if (stage.guide != nullptr) {
    cutPatches(stage.guide, grid, p0, p0 + n, scratch.guides, stage.call->rowMajor);
  }
  if (stage.candidates == DenoiseCandidates::kDct) {
    std::fill(scratch.directions, scratch.directions + n, static_cast<double>(stage.call->D + 1));
  } else if (stage.leastError) {
    PatchJob job = stage.job;
    job.guides = scratch.guides;
    runOnVariant<LeastErrorChoice>(stage.variant, job, n, scratch.directions, scratch.work);
  } else if (stage.call->k == 0) {
    std::fill(scratch.directions, scratch.directions + n, 1.0);  // every score is 0
  } else {
    BlockScoring scoring = stage.scoring;
    scoring.patches = stage.guide != nullptr ? scratch.guides : scratch.patches;
    scoring.N = n;
    pickBlocks(scoring, 0, (n + kLanes - 1) / kLanes, scratch.pick, scratch.directions,
               stage.variant);
  }
  if (stage.directions != nullptr) {
    std::copy(scratch.directions, scratch.directions + n, stage.directions + p0);
  }
  PatchJob job = stage.job;
  job.directions = scratch.directions;
  job.guides = stage.guide != nullptr ? scratch.guides : nullptr;
  job.weights = stage.call->weighted ? scratch.weights : nullptr;
  runOnVariant<PatchLoop>(stage.variant, job, scratch.patches, 0, n, scratch.work, scratch.keys);
}

}  // namespace brivel::denoising
