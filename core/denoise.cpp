// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "core/haar.hpp"
#include "core/haar_kernels.hpp"
#include "core/lanes.hpp"
#include "core/pages.hpp"
#include "core/parallel.hpp"
#include "core/reorder.hpp"

namespace brivel {
namespace {

// Patches of one column of positions taken through every step at once: their values, and
// the guide's, stay in the core's first caches between the steps.
constexpr std::size_t kChunkPatches = 64;

// A thread gets at least this many values of patches (smaller calls use fewer threads).
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// Strips a worker may get, so that a thread slowed by others' work (or by the machine's
// other tenants) leaves its share to the rest; strips are on average at least kMinStripReach
// times as wide as their deferred columns.
constexpr std::size_t kStripsPerWorker = 4;
constexpr std::size_t kMinStripReach = 2;
constexpr std::size_t kMostStrips = kStripsPerWorker * kMaxThreads;

// Deferred values may take this much memory, or four times the picture's if that is more.
constexpr std::size_t kDeferredValuesFloor = std::size_t{1} << 23;
constexpr std::size_t kDeferredPerPixel = 4;

struct PatchJob {
  const KeepCall* rule;        // this stage's
  const std::size_t* indices;  // the table as zero-based pixel indices
  const std::size_t* inverse;  // their inverse columns
  const double* directions;    // one-based, for the chunk's patches
  const double* guides;        // the guide's patches of the chunk (Wiener shrinkage only)
  double* weights;             // the chunk's patch weights (weighted pasting only)
  std::size_t passes;
};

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
    const bool wiener = rule.rule == KeepRule::kWiener;
    for (std::size_t i = first; i < last; ++i) {
      double* const patch = chunk + i * M;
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

// Per worker: one chunk of patches through every step.
struct ChunkScratch {
  double* patches;
  double* guides;
  double* directions;
  double* weights;
  double* work;  // six vectors of M
  std::uint64_t* keys;
  double* pick;  // the direction picker's block scratch
};

std::size_t chunkScratchValues(std::size_t M, std::size_t k) {
  return 2 * kChunkPatches * M + 2 * kChunkPatches + 6 * M +
         blockScratchSize(M, std::max<std::size_t>(k, 1));
}

ChunkScratch chunkScratch(DenoiseWorkspace& workspace, std::size_t M, std::size_t slot) {
  double* at = workspace.chunks.data() + slot * workspace.perWorker;
  ChunkScratch scratch{};
  scratch.patches = at;
  scratch.guides = at + kChunkPatches * M;
  scratch.directions = at + 2 * kChunkPatches * M;
  scratch.weights = scratch.directions + kChunkPatches;
  scratch.work = scratch.weights + kChunkPatches;
  scratch.pick = scratch.work + 6 * M;
  scratch.keys = workspace.keys.data() + slot * M;
  return scratch;
}

// The first pixel column a strip starting at column of positions `first` pastes itself:
// those before it are covered by the strip before too, whose patches come first.
std::size_t ownedFrom(const PatchGrid& grid, std::size_t first) {
  return first == 0 ? 0 : grid.left(first - 1) + grid.patch.width;
}

// Pixel columns of the patch at column of positions c that a strip from `first` defers.
std::size_t deferredColumns(const PatchGrid& grid, std::size_t first, std::size_t c) {
  const std::size_t owned = ownedFrom(grid, first);
  return owned > grid.left(c) ? std::min(owned - grid.left(c), grid.patch.width) : 0;
}

// Values (and weights) a strip defers: the deferred part of every patch of its first columns.
void deferredSize(const PatchGrid& grid, std::size_t first, std::size_t last, std::size_t& values,
                  std::size_t& patches) {
  values = 0;
  patches = 0;
  for (std::size_t c = first; c < last; ++c) {
    const std::size_t columns = deferredColumns(grid, first, c);
    if (columns == 0) {
      break;
    }
    values += columns * grid.patch.height * grid.rows;
    patches += grid.rows;
  }
}

// Where strip s of `strips` starts: strips narrow from one and a half times the mean width to
// half of it, so that threads take the wide ones first and the narrow ones last, and a thread
// that runs faster than the others (a CPU of its own where others share one) takes more of
// them instead of waiting at the join.
std::size_t stripStart(std::size_t cols, std::size_t strips, std::size_t s) {
  const auto S = static_cast<std::uint64_t>(strips);
  const auto k = static_cast<std::uint64_t>(s);
  return static_cast<std::size_t>(static_cast<std::uint64_t>(cols) * (3 * k * S - k * k) /
                                  (2 * S * S));
}

// Strip s of `strips` over the columns of positions: [first, last).
void stripColumns(std::size_t cols, std::size_t strips, std::size_t s, std::size_t& first,
                  std::size_t& last) {
  first = stripStart(cols, strips, s);
  last = stripStart(cols, strips, s + 1);
}

// The narrowest of `strips` strips (the last).
std::size_t narrowestStrip(std::size_t cols, std::size_t strips) {
  return cols - stripStart(cols, strips, strips - 1);
}

// The values and weights that strips 1 .. strips-1 defer, in all; with `valuesAt` and
// `patchesAt` (`strips` long each), where each strip's start (strip 0 defers nothing).
void deferredLayout(const PatchGrid& grid, std::size_t strips, std::size_t& values,
                    std::size_t& patches, std::size_t* valuesAt = nullptr,
                    std::size_t* patchesAt = nullptr) {
  values = 0;
  patches = 0;
  for (std::size_t s = 0; s < strips; ++s) {
    if (valuesAt != nullptr) {
      valuesAt[s] = values;
      patchesAt[s] = patches;
    }
    if (s == 0) {
      continue;
    }
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t stripValues = 0;
    std::size_t stripPatches = 0;
    stripColumns(grid.cols, strips, s, first, last);
    deferredSize(grid, first, last, stripValues, stripPatches);
    values += stripValues;
    patches += stripPatches;
  }
}

// The progress of one call, reported on the calling thread only, at most once a hundredth.
class Progress {
 public:
  Progress(const DenoiseCall& call, std::size_t total) : call_(call), total_(total) {}

  // A column of positions done; the calling thread (slot 0) tells the host.
  void columnDone(std::size_t slot) {
    const std::size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (slot == 0) {
      tell(done);
    }
  }
  // On the calling thread, after a stage's work has joined.
  void tell(std::size_t done) {
    if (call_.progress == nullptr || done * 100 / total_ <= hundredths_) {
      return;
    }
    hundredths_ = done * 100 / total_;
    call_.progress(call_.progressContext, done, total_);
  }
  std::size_t done() const { return done_.load(std::memory_order_relaxed); }

 private:
  const DenoiseCall& call_;
  std::size_t total_;
  std::atomic<std::size_t> done_{0};
  std::size_t hundredths_ = 0;  // the calling thread's
};

struct Stage {
  const DenoiseCall* call;
  const double* picture;
  const double* guide;  // null: directions on the picture's own patches
  PatchJob job;
  BlockScoring scoring;
  double* out;
  double* totals;  // weighted pasting
  DenoiseWorkspace* workspace;
  CpuVariant variant;
  Progress* progress;
};

// The patches [r0, r0 + n) of column of positions c through every step, left in
// scratch.patches (and their weights in scratch.weights).
void runChunk(const Stage& stage, const ChunkScratch& scratch, std::size_t c, std::size_t r0,
              std::size_t n) {
  const PatchGrid& grid = stage.call->grid;
  const std::size_t p0 = c * grid.rows + r0;
  cutPatches(stage.picture, grid, p0, p0 + n, scratch.patches, stage.call->rowMajor);
  if (stage.guide != nullptr) {
    cutPatches(stage.guide, grid, p0, p0 + n, scratch.guides, stage.call->rowMajor);
  }
  if (stage.call->k == 0) {
    std::fill(scratch.directions, scratch.directions + n, 1.0);  // every score is 0
  } else {
    BlockScoring scoring = stage.scoring;
    scoring.patches = stage.guide != nullptr ? scratch.guides : scratch.patches;
    scoring.N = n;
    pickBlocks(scoring, 0, (n + kLanes - 1) / kLanes, scratch.pick, scratch.directions,
               stage.variant);
  }
  PatchJob job = stage.job;
  job.directions = scratch.directions;
  job.guides = stage.guide != nullptr ? scratch.guides : nullptr;
  job.weights = stage.call->weighted ? scratch.weights : nullptr;
  runOnVariant<PatchLoop>(stage.variant, job, scratch.patches, 0, n, scratch.work, scratch.keys);
}

// Strip s: every column of positions in it, in order, chunk by chunk down the rows, pasted
// straight into the pixels it owns; the part of its first columns' patches over pixels the
// strip before covers too is kept for later.
void runStrip(const Stage& stage, std::size_t s, std::size_t slot) {
  const DenoiseWorkspace& workspace = *stage.workspace;
  const PatchGrid& grid = stage.call->grid;
  const std::size_t M = grid.patchValues();
  const std::size_t h = grid.patch.height;
  const ChunkScratch scratch = chunkScratch(*stage.workspace, M, slot);
  std::size_t first = 0;
  std::size_t last = 0;
  stripColumns(grid.cols, workspace.strips, s, first, last);
  double* deferred = workspace.deferred.data() + workspace.deferredAt.data()[s];
  double* deferredWeights =
      workspace.deferredWeights.data() + workspace.deferredPatchesAt.data()[s];
  const std::size_t* const down = workspace.down.data();
  const std::size_t* const across = workspace.across.data();
  for (std::size_t c = first; c < last; ++c) {
    const std::size_t skip = deferredColumns(grid, first, c);
    for (std::size_t r0 = 0; r0 < grid.rows; r0 += kChunkPatches) {
      const std::size_t n = std::min(kChunkPatches, grid.rows - r0);
      runChunk(stage, scratch, c, r0, n);
      for (std::size_t i = 0; i < n; ++i) {
        const double* const patch = scratch.patches + i * M;
        const double* const weight = stage.call->weighted ? scratch.weights + i : nullptr;
        if (skip > 0) {
          std::copy(patch, patch + skip * h, deferred + (r0 + i) * skip * h);
          if (weight != nullptr) {
            deferredWeights[r0 + i] = *weight;
          }
        }
        pastePatchColumns(patch + skip * h, weight, grid, r0 + i, c, skip, grid.patch.width, down,
                          across, stage.out, stage.totals, stage.call->rowMajor);
      }
    }
    if (skip > 0) {
      deferred += grid.rows * skip * h;
      deferredWeights += grid.rows;
    }
    stage.progress->columnDone(slot);
  }
}

// The pixels strip s deferred, once the strip before has pasted its patches over them.
void pasteDeferred(const Stage& stage, std::size_t s) {
  const DenoiseWorkspace& workspace = *stage.workspace;
  const PatchGrid& grid = stage.call->grid;
  const std::size_t h = grid.patch.height;
  std::size_t first = 0;
  std::size_t last = 0;
  stripColumns(grid.cols, workspace.strips, s, first, last);
  const double* deferred = workspace.deferred.data() + workspace.deferredAt.data()[s];
  const double* deferredWeights =
      workspace.deferredWeights.data() + workspace.deferredPatchesAt.data()[s];
  for (std::size_t c = first; c < last; ++c) {
    const std::size_t columns = deferredColumns(grid, first, c);
    if (columns == 0) {
      break;
    }
    for (std::size_t r = 0; r < grid.rows; ++r) {
      pastePatchColumns(deferred + r * columns * h,
                        stage.call->weighted ? deferredWeights + r : nullptr, grid, r, c, 0,
                        columns, workspace.down.data(), workspace.across.data(), stage.out,
                        stage.totals, stage.call->rowMajor);
    }
    deferred += grid.rows * columns * h;
    deferredWeights += grid.rows;
  }
}

// One pass over `picture` into `out`: directions picked on `guide`'s patches (null: the
// picture's), coefficients kept by `rule`. Threads take strips of columns of positions
// through every step, and the deferred pixels of two strips once both are done: one join.
void denoiseStage(const DenoiseCall& call, const double* picture, const double* guide,
                  const KeepCall& rule, double* out, DenoiseWorkspace& workspace,
                  const Execution& execution, Progress& progress) {
  const std::size_t M = call.rule.M;
  Stage stage{};
  stage.call = &call;
  stage.picture = picture;
  stage.guide = guide;
  stage.job =
      PatchJob{&rule,   workspace.indices.data(),    workspace.inverse.data(), nullptr, nullptr,
               nullptr, haarPassCount(M, call.level)};
  stage.scoring.M = M;
  stage.scoring.indices = workspace.indices.data();
  stage.scoring.D = call.D;
  stage.scoring.k = call.k;
  stage.scoring.passes = stage.job.passes;
  stage.out = out;
  stage.totals = call.weighted ? workspace.totals.data() : nullptr;
  stage.workspace = &workspace;
  stage.variant = execution.variant;
  stage.progress = &progress;
  touchOutput(out, call.grid.height * call.grid.width, workspace.workers);
  if (stage.totals != nullptr) {
    touchOutput(stage.totals, call.grid.height * call.grid.width, workspace.workers);
  }
  // Strip s's deferred pixels are pasted by whichever thread finishes the later of strips
  // s - 1 and s: nothing else touches them, so no thread waits for another.
  std::array<std::atomic<std::uint8_t>, kMostStrips> stripsDone;
  for (std::size_t s = 0; s < workspace.strips; ++s) {
    stripsDone[s].store(0, std::memory_order_relaxed);
  }
  const auto bothDone = [&](std::size_t s) {
    return stripsDone[s].fetch_add(1, std::memory_order_acq_rel) == 1;
  };
  parallelFor(workspace.strips, workspace.workers, 1,
              [&](std::size_t slot, std::size_t first, std::size_t last) {
                for (std::size_t s = first; s < last; ++s) {
                  runStrip(stage, s, slot);
                  if (s > 0 && bothDone(s)) {
                    pasteDeferred(stage, s);
                  }
                  if (s + 1 < workspace.strips && bothDone(s + 1)) {
                    pasteDeferred(stage, s + 1);
                  }
                }
              });
  progress.tell(progress.done());
}

// Strips for `workers` threads: a whole number a worker, up to kStripsPerWorker, on average at
// least kMinStripReach times as wide as the columns each defers (test calls: a column wider),
// the narrowest a column wider than that, and their deferred values within the floor or four
// times the picture.
std::size_t stripCount(const DenoiseCall& call, std::size_t workers, bool splitSmallCalls) {
  const PatchGrid& grid = call.grid;
  if (workers <= 1) {
    return 1;
  }
  const std::size_t reach = (grid.patch.width + grid.patch.stepAcross - 1) / grid.patch.stepAcross;
  const std::size_t widest = splitSmallCalls ? reach + 1 : kMinStripReach * reach;
  const std::size_t most = std::clamp<std::size_t>(grid.cols / widest, 1, grid.cols);
  // A whole number of strips a worker where they fit: a thread with one more strip than the
  // others would hold up the join.
  std::size_t strips = splitSmallCalls ? std::min(workers, most)
                                       : workers * std::min(kStripsPerWorker, most / workers);
  if (strips == 0) {
    strips = most;  // fewer than one a worker: under kMaxThreads
  }
  strips = std::min(strips, kMostStrips);
  // Every strip a column wider than what it defers, so that it defers to the strip before
  // alone.
  while (strips > 1 && narrowestStrip(grid.cols, strips) < reach + 1) {
    --strips;
  }
  const std::size_t budget =
      std::max(kDeferredValuesFloor, kDeferredPerPixel * grid.height * grid.width);
  for (; strips > 1; --strips) {
    std::size_t total = 0;
    std::size_t patches = 0;
    deferredLayout(grid, strips, total, patches);
    if (total <= budget) {
      break;
    }
    if (strips > workers && strips % workers == 0) {
      strips -= workers - 1;  // the next whole number a worker
    }
  }
  return strips;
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
  workers = std::min(workers, strips);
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
  // The deferred values, the sums of weights and the first stage's picture are written
  // before they are read, first by the threads that work on them.
  return deferred.allocateUnfilled(values) &&
         deferredWeights.allocateUnfilled(patches) &&  // used only when weighted; small
         (!call.weighted || totals.allocateUnfilled(pixels)) &&
         (!call.twoStages || estimate.allocateUnfilled(pixels)) &&
         multiplySizes(M, call.D, tableValues) && indices.allocate(tableValues) &&
         inverse.allocate(tableValues) && multiplySizes(workers, perWorker, chunkValues) &&
         chunks.allocate(chunkValues) && keys.allocate(workers * M) &&
         down.allocate(2 * call.grid.height) && across.allocate(2 * call.grid.width);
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
    denoiseStage(call, call.picture, call.guide, call.rule, out, workspace, execution, progress);
    return;
  }
  denoiseStage(call, call.picture, nullptr, call.rule, workspace.estimate.data(), workspace,
               execution, progress);
  KeepCall wiener = call.rule;
  wiener.rule = KeepRule::kWiener;
  wiener.threshold = call.sigma;
  denoiseStage(call, call.picture, workspace.estimate.data(), wiener, out, workspace, execution,
               progress);
}

}  // namespace brivel
