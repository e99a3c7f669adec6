// SPDX-License-Identifier: BSD-3-Clause
// The strips of columns of patch positions the denoiser's threads take: where they lie, what
// each leaves to the strip before, how the threads share and paste them.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/denoise/stage.hpp"
#include "core/grid/grid.hpp"
#include "core/threads/pool.hpp"

namespace brivel::denoising {
namespace {

// Strips are on average at least kMinStripReach times as wide as their deferred columns.
constexpr std::size_t kMinStripReach = 2;

// Deferred values may take this much memory, or four times the picture's if that is more.
constexpr std::size_t kDeferredValuesFloor = std::size_t{1} << 23;
constexpr std::size_t kDeferredPerPixel = 4;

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

// What a helper's buffer holds: nothing (0), or chunk k of strip s, ready to paste.
std::uint64_t helpedChunk(std::size_t s, std::size_t k) {
  return static_cast<std::uint64_t>(k) * kMostStrips + s + 1;
}

// Strip s's first column of positions, and its chunks.
std::size_t stripFirst(const Stage& stage, std::size_t s) {
  return stripStart(stage.call->grid.cols, stage.workspace->strips, s);
}
std::size_t stripChunks(const Stage& stage, std::size_t s) {
  return (stripFirst(stage, s + 1) - stripFirst(stage, s)) * chunksPerColumn(stage.call->grid);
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

}  // namespace

// The values and weights that strips 1 .. strips-1 defer, in all; with `valuesAt` and
// `patchesAt` (`strips` long each), where each strip's start (strip 0 defers nothing).
void deferredLayout(const PatchGrid& grid, std::size_t strips, std::size_t& values,
                    std::size_t& patches, std::size_t* valuesAt, std::size_t* patchesAt) {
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

// Threads take the strips in order, then help with what is left of the others'. Strip s's
// deferred pixels are pasted by whichever thread finishes the later of strips s - 1 and s:
// nothing else touches them, so no thread waits for another.
void runStrips(Stage& stage) {
  DenoiseWorkspace& workspace = *stage.workspace;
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

}  // namespace brivel::denoising
