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

// A worker's work vectors (workValues(M) doubles), laid out once for the patch loop.
struct WorkVectors {
  double* ordered;            // a patch gathered along a direction, and synthesised back
  double* coefficients;       // the patch's coefficients
  double* kept;               // what the rule keeps of them
  double* kernelScratch;      // the Haar kernels'
  double* guideCoefficients;  // the guide's, and then their gains
  double* dctScratch;         // the DCT's, 2 M
};

WorkVectors layWork(double* work, std::size_t M) {
  return {work, work + M, work + 2 * M, work + 3 * M, work + 4 * M, work + 5 * M};
}

// The coefficients of `patch` along candidate d: the table's direction d, or (d == D) the
// block's 2-D DCT, as BlockTransform gives them.
template <CpuVariant V>
BRIVEL_INLINE void transformBy(const PatchJob& job, std::size_t d, const double* patch,
                               const WorkVectors& w, double* coefficients) {
  const std::size_t M = job.rule->M;
  if (d == job.D) {
    dctForwardBlock<vectorDoubles(V)>(job.dct, patch, coefficients, w.dctScratch);
  } else {
    gatherByIndex(patch, M, job.indices + d * M, w.ordered);
    kernels::analyse(w.ordered, M, job.passes, coefficients, w.kernelScratch);
  }
}

// Patch i of the chunk, in place: transform it along its candidate, keep (or shrink by the
// guide's coefficients, transformed the same way), transform back, put the values back at
// their pixels. The same kernels, in the same order, as the modules'.
struct PatchLoop {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const PatchJob& job, double* chunk, std::size_t first,
                                std::size_t last, double* work, std::uint64_t* keys) {
    const KeepCall& rule = *job.rule;
    const std::size_t M = rule.M;
    const WorkVectors w = layWork(work, M);
    const bool wiener = rule.rule == KeepRule::kWiener;
    for (std::size_t i = first; i < last; ++i) {
      double* const patch = chunk + i * M;
      const std::size_t d = static_cast<std::size_t>(job.directions[i]) - 1;
      const bool dct = d == job.D;
      transformBy<V>(job, d, patch, w, w.coefficients);
      double weight = 1.0;
      if (wiener) {
        if (job.guideGains) {
          weight = shrinkByGains(w.coefficients, job.guides + i * M, M, rule.exempt, w.kept);
        } else {
          // The gains first, in a loop of their own that the variant's vectors take.
          double* const gains = w.guideCoefficients;
          transformBy<V>(job, d, job.guides + i * M, w, gains);
          for (std::size_t j = rule.exempt; j < M; ++j) {
            gains[j] = wienerGain(gains[j], rule.threshold);
          }
          weight = shrinkByGains(w.coefficients, gains, M, rule.exempt, w.kept);
        }
      } else {
        keepPatch(rule, w.coefficients, w.kept, keys);
        if (job.weights != nullptr) {
          weight = keptWeight(w.kept, M);
        }
      }
      if (job.weights != nullptr) {
        job.weights[i] = weight;
      }
      if (dct) {
        dctInverseBlock<vectorDoubles(V)>(job.dct, w.kept, patch, w.dctScratch);
      } else {
        kernels::synthesise(w.kept, M, job.passes, w.ordered, w.kernelScratch);
        gatherByIndex(w.ordered, M, job.inverse + d * M, patch);
      }
    }
  }
};

}  // namespace

// A chunk's patches and their weights: the values a buffer holds.
std::size_t chunkResultValues(std::size_t M) { return kChunkPatches * M + kChunkPatches; }

std::size_t chunkScratchValues(std::size_t M, std::size_t k) {
  return kHelpBuffers * chunkResultValues(M) + kChunkPatches * M + kChunkPatches + workValues(M) +
         std::max(blockScratchSize(M, std::max<std::size_t>(k, 1)), leastErrorScratchValues(M));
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
  // The least-error choice leaves the gains of the guide's patches along what it chose.
  bool guideGains = false;
  if (stage.candidates.wholeBlockAlone()) {
    std::fill(scratch.directions, scratch.directions + n, static_cast<double>(stage.call->D + 1));
  } else if (stage.leastError) {
    chooseLeastError(stage.job, scratch.guides, n, scratch.directions, scratch.pick, stage.variant);
    guideGains = true;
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
  job.guideGains = guideGains;
  job.weights = stage.call->weighted ? scratch.weights : nullptr;
  runOnVariant<PatchLoop>(stage.variant, job, scratch.patches, 0, n, scratch.work, scratch.keys);
}

}  // namespace brivel::denoising
