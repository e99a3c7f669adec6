// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise/denoise.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/grid/grid.hpp"
#include "core/haar/haar.hpp"
#include "core/haar/haar_kernels.hpp"
#include "core/haar/reorder.hpp"
#include "core/keep/keep.hpp"
#include "core/memory/pages.hpp"
#include "core/pick_dir/scoring.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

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

// Per worker: one chunk of patches through every step. A worker helping another's strip
// leaves its chunks' results for the strip's owner to paste, in one of two buffers.
constexpr std::size_t kHelpBuffers = 2;
struct ChunkScratch {
  double* patches;
  double* guides;
  double* directions;
  double* weights;
  double* work;  // six vectors of M
  std::uint64_t* keys;
  double* pick;  // the direction picker's block scratch
};

// A chunk's patches and their weights: the values a buffer holds.
std::size_t chunkResultValues(std::size_t M) { return kChunkPatches * M + kChunkPatches; }

std::size_t chunkScratchValues(std::size_t M, std::size_t k) {
  return kHelpBuffers * chunkResultValues(M) + kChunkPatches * M + kChunkPatches + 6 * M +
         blockScratchSize(M, std::max<std::size_t>(k, 1));
}

// Worker `slot`'s scratch, its results in buffer `buffer`.
ChunkScratch chunkScratch(const DenoiseWorkspace& workspace, std::size_t M, std::size_t slot,
                          std::size_t buffer = 0) {
  double* const at = workspace.chunks.data() + slot * workspace.perWorker;
  ChunkScratch scratch{};
  scratch.patches = at + buffer * chunkResultValues(M);
  scratch.weights = scratch.patches + kChunkPatches * M;
  scratch.guides = at + kHelpBuffers * chunkResultValues(M);
  scratch.directions = scratch.guides + kChunkPatches * M;
  scratch.work = scratch.directions + kChunkPatches;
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

// A strip's chunks (kChunkPatches patches of a column of positions, down the rows, column by
// column) are taken in order by its owner and by workers left without a strip, who leave
// their results in a buffer for the owner: it alone pastes, chunk by chunk in order.
struct StripState {
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<std::uint8_t> neighboursDone{0};  // strips s - 1 and s done: 2
};

// What a helper's buffer holds: nothing (0), or chunk k of strip s, ready to paste.
std::uint64_t helpedChunk(std::size_t s, std::size_t k) {
  return static_cast<std::uint64_t>(k) * kMostStrips + s + 1;
}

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
  StripState* strips;                       // workspace->strips of them
  std::atomic<std::uint64_t>* helpBuffers;  // kHelpBuffers a worker, as helpedChunk
  StopRequest* stop;                        // the call's, or null
  double* directions;                       // where the picked directions go, or null
};

std::size_t chunksPerColumn(const PatchGrid& grid) {
  return (grid.rows + kChunkPatches - 1) / kChunkPatches;
}

// Strip s's first column of positions, and its chunks.
std::size_t stripFirst(const Stage& stage, std::size_t s) {
  return stripStart(stage.call->grid.cols, stage.workspace->strips, s);
}
std::size_t stripChunks(const Stage& stage, std::size_t s) {
  return (stripFirst(stage, s + 1) - stripFirst(stage, s)) * chunksPerColumn(stage.call->grid);
}

// Chunk k of a strip from column of positions `first`: the patches [r0, r0 + n) of column c.
struct ChunkPlace {
  std::size_t c, r0, n;
};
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
  if (stage.call->k == 0) {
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

// Pastes strip s's chunks, in order: straight into the pixels the strip owns, and the part of
// its first columns' patches over pixels the strip before covers too kept for later.
class StripPaster {
 public:
  StripPaster(const Stage& stage, std::size_t s, std::size_t slot)
      : stage_(stage), slot_(slot), first_(stripFirst(stage, s)) {
    const DenoiseWorkspace& workspace = *stage.workspace;
    deferred_ = workspace.deferred.data() + workspace.deferredAt.data()[s];
    deferredWeights_ = workspace.deferredWeights.data() + workspace.deferredPatchesAt.data()[s];
  }

  // Chunk k of the strip, the next in order: its patches and weights.
  void paste(std::size_t k, const double* patches, const double* weights) {
    const PatchGrid& grid = stage_.call->grid;
    const DenoiseWorkspace& workspace = *stage_.workspace;
    const std::size_t M = grid.patchValues();
    const std::size_t h = grid.patch.height;
    const auto [c, r0, n] = chunkPlace(grid, first_, k);
    const std::size_t skip = deferredColumns(grid, first_, c);
    const bool weighted = stage_.call->weighted;
    for (std::size_t i = 0; i < n; ++i) {
      const double* const patch = patches + i * M;
      const double* const weight = weighted ? weights + i : nullptr;
      if (skip > 0) {
        std::copy(patch, patch + skip * h, deferred_ + (r0 + i) * skip * h);
        if (weight != nullptr) {
          deferredWeights_[r0 + i] = *weight;
        }
      }
      pastePatchColumns(patch + skip * h, weight, grid, r0 + i, c, skip, grid.patch.width,
                        workspace.down.data(), workspace.across.data(), stage_.out, stage_.totals,
                        stage_.call->rowMajor);
    }
    if (r0 + n == grid.rows) {  // the column's last chunk
      if (skip > 0) {
        deferred_ += grid.rows * skip * h;
        deferredWeights_ += grid.rows;
      }
      stage_.progress->columnDone(slot_);
    }
  }

 private:
  const Stage& stage_;
  std::size_t slot_;
  std::size_t first_;
  double* deferred_;
  double* deferredWeights_;
};

// Pastes chunk k of strip s, which a helper took: once its buffer holds it. False when the
// call is stopped first (the helper may have left without it).
bool pasteHelpedChunk(const Stage& stage, std::size_t s, std::size_t k, StripPaster& paster,
                      std::size_t slot) {
  const DenoiseWorkspace& workspace = *stage.workspace;
  const std::size_t buffers = workspace.workers * kHelpBuffers;
  const std::uint64_t wanted = helpedChunk(s, k);
  for (;;) {
    for (std::size_t b = 0; b < buffers; ++b) {
      if (stage.helpBuffers[b].load(std::memory_order_acquire) == wanted) {
        const ChunkScratch held = chunkScratch(workspace, stage.call->grid.patchValues(),
                                               b / kHelpBuffers, b % kHelpBuffers);
        paster.paste(k, held.patches, held.weights);
        stage.helpBuffers[b].store(0, std::memory_order_release);
        return true;
      }
    }
    if (shouldStop(stage.stop, slot)) {
      return false;
    }
    std::this_thread::yield();  // the helper is at it
  }
}

// Strip s, owned by worker `slot`: every chunk it takes through every step and pasted at
// once, after the chunks before it that helpers took. Returns early when the call is stopped.
void runStrip(const Stage& stage, std::size_t s, std::size_t slot) {
  const PatchGrid& grid = stage.call->grid;
  const ChunkScratch scratch = chunkScratch(*stage.workspace, grid.patchValues(), slot);
  StripPaster paster(stage, s, slot);
  const std::size_t first = stripFirst(stage, s);
  const std::size_t chunks = stripChunks(stage, s);
  std::size_t pasted = 0;
  for (;;) {
    if (shouldStop(stage.stop, slot)) {
      return;
    }
    const std::size_t k = stage.strips[s].nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (k >= chunks) {
      break;
    }
    runChunk(stage, scratch, chunkPlace(grid, first, k));
    for (; pasted < k; ++pasted) {
      if (!pasteHelpedChunk(stage, s, pasted, paster, slot)) {
        return;
      }
    }
    paster.paste(k, scratch.patches, scratch.weights);
    pasted = k + 1;
  }
  for (; pasted < chunks; ++pasted) {
    if (!pasteHelpedChunk(stage, s, pasted, paster, slot)) {
      return;
    }
  }
}

// Worker `slot`, every strip taken: takes chunks of the strips with the most left, for their
// owners to paste, while any is left.
void helpStrips(const Stage& stage, std::size_t slot) {
  const PatchGrid& grid = stage.call->grid;
  const std::size_t strips = stage.workspace->strips;
  std::atomic<std::uint64_t>* const buffers = stage.helpBuffers + slot * kHelpBuffers;
  for (;;) {
    if (shouldStop(stage.stop, slot)) {
      return;
    }
    std::size_t s = strips;
    std::size_t mostLeft = 0;
    for (std::size_t t = 0; t < strips; ++t) {
      const std::size_t chunks = stripChunks(stage, t);
      const std::size_t taken =
          std::min(chunks, stage.strips[t].nextChunk.load(std::memory_order_relaxed));
      if (chunks - taken > mostLeft) {
        mostLeft = chunks - taken;
        s = t;
      }
    }
    if (s == strips) {
      return;
    }
    std::size_t buffer = 0;
    while (buffer < kHelpBuffers && buffers[buffer].load(std::memory_order_acquire) != 0) {
      ++buffer;
    }
    if (buffer == kHelpBuffers) {
      std::this_thread::yield();  // both still to be pasted
      continue;
    }
    const std::size_t k = stage.strips[s].nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (k >= stripChunks(stage, s)) {
      continue;
    }
    const ChunkScratch scratch = chunkScratch(*stage.workspace, grid.patchValues(), slot, buffer);
    runChunk(stage, scratch, chunkPlace(grid, stripFirst(stage, s), k));
    buffers[buffer].store(helpedChunk(s, k), std::memory_order_release);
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
                  const Execution& execution, Progress& progress, double* directions) {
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
  stage.stop = currentStopRequest();
  stage.directions = directions;
  touchOutput(out, call.grid.height * call.grid.width, workspace.workers);
  if (stage.totals != nullptr) {
    touchOutput(stage.totals, call.grid.height * call.grid.width, workspace.workers);
  }
  // Threads take the strips in order, then help with what is left of the others'. Strip s's
  // deferred pixels are pasted by whichever thread finishes the later of strips s - 1 and s:
  // nothing else touches them, so no thread waits for another.
  std::array<StripState, kMostStrips> strips;
  std::array<std::atomic<std::uint64_t>, kMaxThreads * kHelpBuffers> helpBuffers;
  for (auto& buffer : helpBuffers) {
    buffer.store(0, std::memory_order_relaxed);
  }
  stage.strips = strips.data();
  stage.helpBuffers = helpBuffers.data();
  const auto bothDone = [&](std::size_t s) {
    return strips[s].neighboursDone.fetch_add(1, std::memory_order_acq_rel) == 1;
  };
  std::atomic<std::size_t> nextStrip{0};
  parallelFor(workspace.workers, workspace.workers, 1,
              [&](std::size_t slot, std::size_t, std::size_t) {
                for (;;) {
                  const std::size_t s = nextStrip.fetch_add(1, std::memory_order_relaxed);
                  if (s >= workspace.strips) {
                    break;
                  }
                  runStrip(stage, s, slot);
                  if (stage.stop != nullptr && stage.stop->stopped()) {
                    return;
                  }
                  if (s > 0 && bothDone(s)) {
                    pasteDeferred(stage, s);
                  }
                  if (s + 1 < workspace.strips && bothDone(s + 1)) {
                    pasteDeferred(stage, s + 1);
                  }
                }
                helpStrips(stage, slot);
              });
  if (stage.stop == nullptr || !stage.stop->stopped()) {
    progress.tell(progress.done());
  }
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
    denoiseStage(call, call.picture, call.guide, call.rule, out, workspace, execution, progress,
                 call.directions);
    return;
  }
  denoiseStage(call, call.picture, nullptr, call.rule, workspace.estimate.data(), workspace,
               execution, progress, nullptr);
  const StopRequest* const stop = currentStopRequest();
  if (stop != nullptr && stop->stopped()) {
    return;
  }
  KeepCall wiener = call.rule;
  wiener.rule = KeepRule::kWiener;
  wiener.threshold = call.sigma;
  denoiseStage(call, call.picture, workspace.estimate.data(), wiener, out, workspace, execution,
               progress, call.directions);
}

}  // namespace brivel
