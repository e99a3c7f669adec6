// SPDX-License-Identifier: BSD-3-Clause
// The denoiser's parts, for its own sources only: a stage's shared state, the chunk of
// patches that goes through every step at once (core/denoise/pipeline.cpp), and the strips
// the threads take (core/denoise/strips.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/blocks/dct_kernels.hpp"
#include "core/denoise/denoise.hpp"
#include "core/keep/keep_contract.hpp"
#include "core/pick_dir/scoring.hpp"
#include "core/threads/stop.hpp"

namespace brivel::denoising {

// Patches of one column of positions taken through every step at once: their values, and
// the guide's, stay in the core's first caches between the steps.
constexpr std::size_t kChunkPatches = 64;

// Strips a worker may get, so that a thread slowed by others' work (or by the machine's
// other tenants) leaves its share to the rest.
constexpr std::size_t kStripsPerWorker = 4;
constexpr std::size_t kMostStrips = kStripsPerWorker * kMaxThreads;

struct PatchJob {
  const KeepCall* rule;        // this stage's
  const std::size_t* indices;  // the table as zero-based pixel indices
  const std::size_t* inverse;  // their inverse columns
  const double* directions;    // one-based, for the chunk's patches (D + 1: the 2-D DCT)
  // The guide's patches of the chunk (Wiener shrinkage only), or, once the least-error choice
  // has run (guideGains), the Wiener gains of their coefficients along the candidates it chose.
  const double* guides;
  bool guideGains;
  double* weights;  // the chunk's patch weights (weighted pasting only)
  std::size_t passes;
  std::size_t D;      // the table's directions
  bool dctCandidate;  // the block's 2-D DCT is candidate D + 1
  DctBases dct;       // its bases and order, when it is
};

// Doubles of a worker's work vectors, for M values a patch: five of M, and the DCT's scratch
// (2 M).
constexpr std::size_t workValues(std::size_t M) { return 7 * M; }

// The choice of a Wiener stage by the least expected error (core/denoise/least_error.cpp):
// the one-based candidate of each of the n guide patches to `directions` (D + 1: the DCT),
// and the Wiener gains of the chosen candidate's coefficients in place of each patch (from
// `exempt` on; the values before are not for use). `scratch`: a worker's
// leastErrorScratchValues(M) doubles.
std::size_t leastErrorScratchValues(std::size_t M);
void chooseLeastError(const PatchJob& job, double* guides, std::size_t n, double* directions,
                      double* scratch, CpuVariant variant);

// Per worker: one chunk of patches through every step. A worker helping another's strip
// leaves its chunks' results for the strip's owner to paste, in one of two buffers.
constexpr std::size_t kHelpBuffers = 2;
struct ChunkScratch {
  double* patches;
  double* guides;
  double* directions;
  double* weights;
  double* work;  // workValues(M)
  std::uint64_t* keys;
  double* pick;  // the direction picker's block scratch, or the least-error choice's
};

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

struct Stage {
  const DenoiseCall* call;
  const double* picture;
  const double* guide;  // null: directions on the picture's own patches
  PatchJob job;
  DenoiseCandidates candidates;  // this stage's
  bool leastError;               // a Wiener stage choosing by the least expected error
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

// Chunk k of a strip from column of positions `first`: the patches [r0, r0 + n) of column c.
struct ChunkPlace {
  std::size_t c, r0, n;
};

// Doubles of scratch a worker needs for M values a patch and Pick_Dir's k.
std::size_t chunkScratchValues(std::size_t M, std::size_t k);

// Worker `slot`'s scratch, its results in buffer `buffer`.
ChunkScratch chunkScratch(const DenoiseWorkspace& workspace, std::size_t M, std::size_t slot,
                          std::size_t buffer = 0);

// Chunks a column of positions is cut into.
std::size_t chunksPerColumn(const PatchGrid& grid);

// Chunk k of a strip from column of positions `first`: the patches [r0, r0 + n) of column c.
ChunkPlace chunkPlace(const PatchGrid& grid, std::size_t first, std::size_t k);

// The chunk's patches through every step, left in scratch.patches (and their weights in
// scratch.weights).
void runChunk(const Stage& stage, const ChunkScratch& scratch, const ChunkPlace& place);

// Strips for `workers` threads (see core/denoise/strips.cpp).
std::size_t stripCount(const DenoiseCall& call, std::size_t workers, bool splitSmallCalls);

// The values and weights that strips 1 .. strips-1 defer, in all; with `valuesAt` and
// `patchesAt` (`strips` long each), where each strip's start (strip 0 defers nothing).
void deferredLayout(const PatchGrid& grid, std::size_t strips, std::size_t& values,
                    std::size_t& patches, std::size_t* valuesAt = nullptr,
                    std::size_t* patchesAt = nullptr);

// Every strip of the stage through every step on the call's threads, each pasted into the
// pixels it alone covers, and the deferred pixels of two strips once both are done.
void runStrips(Stage& stage);

}  // namespace brivel::denoising
