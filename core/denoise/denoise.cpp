// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise/denoise.hpp"

#include <algorithm>
#include <cstdint>

#include "core/denoise/stage.hpp"
#include "core/grid/grid.hpp"
#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "core/memory/pages.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

using namespace denoising;  // NOLINT(google-build-using-namespace): the denoiser's own parts

// The denoiser's kernels in lanes (least_error.cpp, pipeline.cpp) are the DCT's: a kind whose
// entry denoises needs kernels of its own there.
constexpr bool onlyTheDctDenoises() {
  for (const BlockKindEntry& entry : kBlockKinds) {
    if (entry.denoises && entry.kind != BlockKind::kDct) {
      return false;
    }
  }
  return true;
}
static_assert(onlyTheDctDenoises(), "the denoiser has lane kernels for the DCT alone");

// A thread gets at least this many values of patches (smaller calls use fewer threads).
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// One pass over `picture` into `out`: directions picked on `guide`'s patches (null: the
// picture's) among `candidates` (by the least expected error when `leastError`),
// coefficients kept by `rule`. Threads take strips of columns of positions through every
// step, and the deferred pixels of two strips once both are done: one join.
void denoiseStage(const DenoiseCall& call, const double* picture, const double* guide,
                  const KeepCall& rule, DenoiseCandidates candidates, bool leastError, double* out,
                  DenoiseWorkspace& workspace, const Execution& execution, Progress& progress,
                  double* directions) {
  const std::size_t M = call.rule.M;
  Stage stage{};
  stage.call = &call;
  stage.picture = picture;
  stage.guide = guide;
  stage.job = PatchJob{&rule,
                       workspace.indices.data(),
                       workspace.inverse.data(),
                       nullptr,
                       nullptr,
                       false,
                       nullptr,
                       haarPassCount(M, call.level),
                       call.D,
                       !candidates.directionsAlone(),
                       {}};
  if (stage.job.dctCandidate) {
    stage.job.dct = workspace.dct.dctBases();
  }
  stage.candidates = candidates;
  stage.leastError = leastError;
  stage.scoring.M = M;
  stage.scoring.indices = workspace.indices.data();
  stage.scoring.D = call.D;
  stage.scoring.k = call.k;
  stage.scoring.passes = stage.job.passes;
  stage.out = out;
  stage.totals = call.weighted ? placeTotals(workspace.totals.data(), out) : nullptr;
  stage.workspace = &workspace;
  stage.variant = execution.variant;
  stage.progress = &progress;
  stage.stop = currentStopRequest();
  stage.directions = directions;
  touchOutput(out, call.grid.height * call.grid.width, workspace.workers);
  if (stage.totals != nullptr) {
    touchOutput(stage.totals, call.grid.height * call.grid.width, workspace.workers);
  }
  runStrips(stage);
  if (stage.stop == nullptr || !stage.stop->stopped()) {
    progress.tell(progress.done());
  }
}

}  // namespace

bool DenoiseWorkspace::allocate(const DenoiseCall& call, const Execution& execution) {
  const std::size_t M = call.rule.M;
  std::size_t patchValues = 0;
  if (!multiplySizes(call.grid.count(), M, patchValues)) {
    return false;
  }
  workers = workersFor(execution.threads, patchValues,
                       execution.splitSmallCalls ? 1 : kMinValuesPerWorker);
  strips = stripCount(call, workers, execution.splitSmallCalls);
  if (!deferredAt.allocate(strips) || !deferredPatchesAt.allocate(strips)) {
    return false;
  }
  std::size_t values = 0;
  std::size_t patches = 0;
  deferredLayout(call.grid, strips, values, patches, deferredAt.data(), deferredPatchesAt.data());
  perWorker = chunkScratchValues(M, call.k);
  std::size_t chunkValues = 0;
  std::size_t tableValues = 0;
  const std::size_t pixels = call.grid.height * call.grid.width;
  // The one whole-block kind of the call, of either stage.
  const BlockKindEntry* const wholeBlock = call.candidates.wholeBlock != nullptr
                                               ? call.candidates.wholeBlock
                                               : call.firstCandidates.wholeBlock;
  // The deferred values, the sums of weights and the first stage's picture are written
  // before they are read, first by the threads that work on them.
  return deferred.allocateUnfilled(values) &&
         deferredWeights.allocateUnfilled(patches) &&  // used only when weighted; small
         (!call.weighted || totals.allocateUnfilled(totalsValues(pixels))) &&
         (!call.twoStages || estimate.allocateUnfilled(pixels)) &&
         multiplySizes(M, call.D, tableValues) && indices.allocate(tableValues) &&
         inverse.allocate(tableValues) && multiplySizes(workers, perWorker, chunkValues) &&
         chunks.allocate(chunkValues) && keys.allocate(workers * M) &&
         down.allocate(2 * call.grid.height) && across.allocate(2 * call.grid.width) &&
         (wholeBlock == nullptr ||
          this->dct.prepare(wholeBlock->kind, call.grid.patch.height, call.grid.patch.width, 0));
}

void denoisePicture(const DenoiseCall& call, double* out, DenoiseWorkspace& workspace,
                    const Execution& execution) {
  const std::size_t M = call.rule.M;
  tableToIndices(call.table, M * call.D, workspace.indices.data());
  for (std::size_t d = 0; d < call.D; ++d) {  // every column a permutation (checked)
    for (std::size_t j = 0; j < M; ++j) {
      workspace.inverse.data()[d * M + workspace.indices.data()[d * M + j]] = j;
    }
  }
  coverageDown(call.grid, workspace.down.data());
  coverageAcross(call.grid, workspace.across.data());
  Progress progress(call, call.grid.cols * (call.twoStages ? 2 : 1));
  if (!call.twoStages) {
    denoiseStage(call, call.picture, call.guide, call.rule, call.candidates, call.leastError, out,
                 workspace, execution, progress, call.directions);
    return;
  }
  denoiseStage(call, call.picture, nullptr, call.rule, call.firstCandidates, false,
               workspace.estimate.data(), workspace, execution, progress, nullptr);
  const StopRequest* const stop = currentStopRequest();
  if (stop != nullptr && stop->stopped()) {
    return;
  }
  KeepCall wiener = call.rule;
  wiener.rule = KeepRule::kWiener;
  wiener.threshold = call.sigma;
  denoiseStage(call, call.picture, workspace.estimate.data(), wiener, call.candidates,
               call.leastError, out, workspace, execution, progress, call.directions);
}

}  // namespace brivel
