// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise.hpp"

#include <algorithm>

#include "core/haar.hpp"
#include "core/haar_kernels.hpp"
#include "core/pages.hpp"
#include "core/reorder.hpp"

namespace brivel {
namespace {

// A band holds about this many values of patches: enough for every thread at every stage,
// few enough to stay a small part of the picture's own memory on large pictures.
constexpr std::size_t kBandValues = std::size_t{1} << 22;

constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

struct PatchJob {
  const KeepCall* rule;        // this stage's
  const std::size_t* indices;  // the table as zero-based pixel indices
  const std::size_t* inverse;  // their inverse columns
  const double* directions;    // one-based, for the band's patches
  const double* guides;        // the guide's patches of the band (Wiener shrinkage only)
  double* weights;             // the band's patch weights (weighted pasting only)
  std::size_t passes;
};

// Patch i of the band, in place: gather along its direction, analyse, keep (or shrink by the
// guide's coefficients, analysed the same way), synthesise, put the values back at their
// pixels. The same kernels, in the same order, as the modules'.
struct PatchLoop {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const PatchJob& job, double* band, std::size_t first,
                                std::size_t last, double* work, std::uint64_t* keys) {
    const KeepCall& rule = *job.rule;
    const std::size_t M = rule.M;
    double* const ordered = work;
    double* const coefficients = work + M;
    double* const kept = work + 2 * M;
    double* const kernelScratch = work + 3 * M;
    double* const guideOrdered = work + 4 * M;
    double* const guideCoefficients = work + 5 * M;
    const bool wiener = rule.rule == KeepRule::kWiener;
    for (std::size_t i = first; i < last; ++i) {
      double* const patch = band + i * M;
      const std::size_t d = static_cast<std::size_t>(job.directions[i]) - 1;
      gatherByIndex(patch, M, job.indices + d * M, ordered);
      kernels::analyse(ordered, M, job.passes, coefficients, kernelScratch);
      double weight = 1.0;
      if (wiener) {
        gatherByIndex(job.guides + i * M, M, job.indices + d * M, guideOrdered);
        kernels::analyse(guideOrdered, M, job.passes, guideCoefficients, kernelScratch);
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
      kernels::synthesise(kept, M, job.passes, ordered, kernelScratch);
      gatherByIndex(ordered, M, job.inverse + d * M, patch);
    }
  }
};

PickDirCall bandPick(const DenoiseCall& call, const double* band, std::size_t patches) {
  PickDirCall pick;
  pick.M = call.rule.M;
  pick.N = patches;
  pick.patches = band;
  pick.table = call.table;
  pick.D = call.D;
  pick.k = call.k;
  pick.level = call.level;
  return pick;
}

// One pass over `picture` into `out`: directions picked on `guide`'s patches (null: the
// picture's), coefficients kept by `rule`.
// `done` counts the bands of every stage so far, for the progress report.
void denoiseStage(const DenoiseCall& call, const double* picture, const double* guide,
                  const KeepCall& rule, double* out, DenoiseWorkspace& workspace,
                  const Execution& execution, std::size_t& done) {
  const PatchGrid& grid = call.grid;
  const std::size_t M = call.rule.M;
  touchOutput(out, grid.height * grid.width, workspace.workers);
  double* const band = workspace.band.data();
  double* const guides = guide != nullptr ? workspace.guideBand.data() : nullptr;
  double* const weights = call.weighted ? workspace.weights.data() : nullptr;
  const PatchJob job{&rule,
                     workspace.indices.data(),
                     workspace.inverse.data(),
                     workspace.directions.data(),
                     guides,
                     weights,
                     haarPassCount(M, call.level)};
  const std::size_t workers = workspace.workers;
  const std::size_t reports =  // every stage's bands
      (grid.cols + workspace.bandCols - 1) / workspace.bandCols * (call.twoStages ? 2 : 1);
  for (std::size_t firstCol = 0; firstCol < grid.cols; firstCol += workspace.bandCols) {
    const std::size_t lastCol = std::min(grid.cols, firstCol + workspace.bandCols);
    const std::size_t firstPatch = firstCol * grid.rows;
    const std::size_t patches = (lastCol - firstCol) * grid.rows;
    parallelFor(patches, workers, 1, [&](std::size_t, std::size_t first, std::size_t last) {
      cutPatches(picture, grid, firstPatch + first, firstPatch + last, band + first * M);
      if (guides != nullptr) {
        cutPatches(guide, grid, firstPatch + first, firstPatch + last, guides + first * M);
      }
    });
    pickDirections(bandPick(call, guides != nullptr ? guides : band, patches),
                   workspace.directions.data(), workspace.pick, execution);
    parallelFor(patches, workers, 1, [&](std::size_t worker, std::size_t first, std::size_t last) {
      runOnVariant<PatchLoop>(execution.variant, job, band, first, last,
                              workspace.work.data() + worker * 6 * M,
                              workspace.keys.data() + worker * M);
    });
    if (weights != nullptr) {
      addWeightedPatches(band, weights, grid, firstCol, lastCol, workspace.down.data(), out,
                         workspace.totals.data(), workers);
    } else {
      addPatches(band, grid, firstCol, lastCol, workspace.down.data(), out, workers);
    }
    if (call.progress != nullptr) {
      call.progress(call.progressContext, ++done, reports);
    }
  }
}

}  // namespace

bool DenoiseWorkspace::allocate(const DenoiseCall& call, const Execution& execution) {
  const std::size_t M = call.rule.M;
  const std::size_t rows = call.grid.rows;
  bandCols =
      std::clamp<std::size_t>(kBandValues / std::max<std::size_t>(rows * M, 1), 1, call.grid.cols);
  const std::size_t bandPatches = bandCols * rows;
  workers = workersFor(execution.threads, bandPatches * M,
                       execution.splitSmallCalls ? 1 : kMinValuesPerWorker);
  std::size_t bandValues = 0;
  std::size_t tableValues = 0;
  const std::size_t pixels = call.grid.height * call.grid.width;
  const bool guided = call.guide != nullptr || call.twoStages;
  return multiplySizes(bandPatches, M, bandValues) && band.allocate(bandValues) &&
         (!guided || guideBand.allocate(bandValues)) && directions.allocate(bandPatches) &&
         (!call.weighted || (weights.allocate(bandPatches) && totals.allocate(pixels))) &&
         (!call.twoStages || estimate.allocate(pixels)) && multiplySizes(M, call.D, tableValues) &&
         indices.allocate(tableValues) && inverse.allocate(tableValues) &&
         work.allocate(workers * 6 * M) && keys.allocate(workers * M) &&
         down.allocate(2 * call.grid.height) &&
         pick.allocate(bandPick(call, nullptr, bandPatches), execution);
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
  std::size_t done = 0;
  if (!call.twoStages) {
    denoiseStage(call, call.picture, call.guide, call.rule, out, workspace, execution, done);
    return;
  }
  denoiseStage(call, call.picture, nullptr, call.rule, workspace.estimate.data(), workspace,
               execution, done);
  KeepCall wiener = call.rule;
  wiener.rule = KeepRule::kWiener;
  wiener.threshold = call.sigma;
  denoiseStage(call, call.picture, workspace.estimate.data(), wiener, out, workspace, execution,
               done);
}

}  // namespace brivel
