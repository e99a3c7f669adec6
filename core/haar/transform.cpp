// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/haar/haar.hpp"
#include "core/haar/haar_kernels.hpp"
#include "core/haar/reorder.hpp"
#include "core/threads/pool.hpp"

namespace brivel {
namespace {

// A worker gets at least this many values (about a tenth of a millisecond of work): smaller
// calls stay on fewer threads, the smallest on the calling thread alone.
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// Doubles of scratch each worker owns: work vector, kernel scratch, two placement vectors.
constexpr std::size_t kVectorsPerWorker = 4;

bool isWhole(double g) { return g == std::trunc(g); }

// What the per-patch loops share, fixed before any of them starts.
struct TransformJob {
  const TransformCall* call;
  const std::size_t* indices;  // the table as zero-based pixel indices
  const std::size_t* inverse;  // backward, every column a permutation: the inverse columns
  std::size_t passes;          // haarPassCount(M, level)
  double* out[2];              // real and imaginary output planes
};

// The table indices of a whole direction value's column.
BRIVEL_INLINE const std::size_t* columnIndices(const TransformJob& job, double g) {
  return job.indices + static_cast<std::size_t>(g) * job.call->M;
}

// The coefficients of one plane of one patch. The patch is gathered along its direction
// first, so that every pass runs on contiguous values (as vector divisions; a first pass
// that read through the table would divide one value at a time).
BRIVEL_INLINE void analysePatch(const TransformJob& job, const double* src, double g,
                                double* ordered, double* kernelScratch, double* out) {
  const TransformCall& call = *job.call;
  if (isWhole(g)) {
    gatherByIndex(src, call.M, columnIndices(job, g), ordered);
  } else {
    gatherByDirection(src, call.M, call.table, g, ordered);
  }
  kernels::analyse(ordered, call.M, job.passes, out, kernelScratch);
}

// Asks for the cache lines of values[0 .. count-1] ahead of their use: a patch is read in
// the order of its direction, which the hardware's stream prefetcher cannot follow, so
// without this most of its lines are waited for one by one. Only a hint.
BRIVEL_INLINE void prefetchValues(const double* values, std::size_t count) {
  constexpr std::size_t kValuesPerLine = 64 / sizeof(double);
  for (std::size_t j = 0; j < count; j += kValuesPerLine) {
    platform::prefetch(values + j);
  }
}

// How far ahead: about 2 KB of values, at least one patch.
BRIVEL_INLINE std::size_t patchesAhead(std::size_t M) {
  constexpr std::size_t kAheadValues = 256;
  return M == 0 ? 1 : (kAheadValues + M - 1) / M;
}

BRIVEL_INLINE void forwardPatches(const TransformJob& job, std::size_t begin, std::size_t end,
                                  double* scratch) {
  const TransformCall& call = *job.call;
  const std::size_t M = call.M;
  double* const ordered = scratch;
  double* const kernelScratch = scratch + M;
  const std::size_t ahead = patchesAhead(M);
  for (std::size_t i = begin; i < end; ++i) {
    const double g = call.geometry[i];
    if (i + ahead < end) {  // a patch ahead, while this one is transformed
      prefetchValues(call.dataReal + (i + ahead) * M, M);
      if (call.isComplex) {
        prefetchValues(call.dataImag + (i + ahead) * M, M);
      }
    }
    analysePatch(job, call.dataReal + i * M, g, ordered, kernelScratch, job.out[0] + i * M);
    if (call.isComplex) {
      analysePatch(job, call.dataImag + i * M, g, ordered, kernelScratch, job.out[1] + i * M);
    }
  }
}

// Every column a permutation and every direction value whole: each patch's values go
// straight to their places in the output column, written in pixel order (output pixel p
// takes the value at position inverse[p] of the direction), so that the output is filled
// line by line.
BRIVEL_INLINE void backwardPatchesDirect(const TransformJob& job, std::size_t begin,
                                         std::size_t end, double* scratch) {
  const TransformCall& call = *job.call;
  const std::size_t M = call.M;
  const double* const data[2] = {call.dataReal, call.dataImag};
  double* const work = scratch;
  double* const kernelScratch = scratch + M;
  const int planes = call.isComplex ? 2 : 1;
  for (std::size_t i = begin; i < end; ++i) {
    const std::size_t* const inverse = job.inverse + static_cast<std::size_t>(call.geometry[i]) * M;
    for (int plane = 0; plane < planes; ++plane) {
      kernels::synthesise(data[plane] + i * M, M, job.passes, work, kernelScratch);
      gatherByIndex(work, M, inverse, job.out[plane] + i * M);
    }
  }
}

// The general case, in patch order: values go through placement vectors that keep what
// earlier patches put at positions a column does not name.
BRIVEL_INLINE void backwardPatchesPlaced(const TransformJob& job, double* scratch) {
  const TransformCall& call = *job.call;
  const std::size_t M = call.M;
  const double* const data[2] = {call.dataReal, call.dataImag};
  double* const work = scratch;
  double* const kernelScratch = scratch + M;
  double* const placement[2] = {scratch + 2 * M, scratch + 3 * M};  // zero-filled at allocation
  const int planes = call.isComplex ? 2 : 1;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double g = call.geometry[i];
    for (int plane = 0; plane < planes; ++plane) {
      kernels::synthesise(data[plane] + i * M, M, job.passes, work, kernelScratch);
      if (isWhole(g)) {
        scatterByIndex(work, M, columnIndices(job, g), placement[plane]);
      } else {
        scatterByDirection(work, M, call.table, g, placement[plane]);
      }
      std::memcpy(job.out[plane] + i * M, placement[plane], M * sizeof(double));
    }
  }
}

// The per-patch loops as kernels of every CPU variant (core/base/cpu_variant.hpp).
struct ForwardLoop {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const TransformJob& job, std::size_t begin, std::size_t end,
                                double* scratch) {
    forwardPatches(job, begin, end, scratch);
  }
};

struct BackwardDirectLoop {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const TransformJob& job, std::size_t begin, std::size_t end,
                                double* scratch) {
    backwardPatchesDirect(job, begin, end, scratch);
  }
};

struct BackwardPlacedLoop {
  template <CpuVariant>
  static BRIVEL_INLINE void run(const TransformJob& job, double* scratch) {
    backwardPatchesPlaced(job, scratch);
  }
};

// Whether every patch writes every pixel position: all columns permutations, all direction
// values whole.
bool writesEveryPosition(const TransformCall& call, const std::size_t* indices,
                         unsigned char* seen) {
  for (std::size_t d = 0; d < call.D; ++d) {
    if (!isPermutation(indices + d * call.M, call.M, seen)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < call.N; ++i) {
    if (!isWhole(call.geometry[i])) {
      return false;
    }
  }
  return true;
}

TransformJob prepare(const TransformCall& call, double* outReal, double* outImag,
                     TransformWorkspace& workspace) {
  tableToIndices(call.table, call.M * call.D, workspace.indices.data());
  return TransformJob{&call,
                      workspace.indices.data(),
                      workspace.inverse.data(),
                      haarPassCount(call.M, call.level),
                      {outReal, outImag}};
}

// inverse[d * M + index[d * M + j]] = j for every column d (each a permutation).
void invertColumns(const std::size_t* indices, std::size_t M, std::size_t D, std::size_t* inverse) {
  for (std::size_t d = 0; d < D; ++d) {
    for (std::size_t j = 0; j < M; ++j) {
      inverse[d * M + indices[d * M + j]] = j;
    }
  }
}

// Splits the patches over the call's workers, each range on the call's CPU variant.
template <typename Loop>
void runOverPatches(const TransformJob& job, TransformWorkspace& workspace,
                    const Execution& execution) {
  double* const scratch = workspace.values.data();
  const std::size_t perWorker = kVectorsPerWorker * job.call->M;
  parallelFor(job.call->N, workspace.workers, 1,
              [&](std::size_t worker, std::size_t begin, std::size_t end) {
                runOnVariant<Loop>(execution.variant, job, begin, end,
                                   scratch + worker * perWorker);
              });
}

}  // namespace

bool TransformWorkspace::allocate(const TransformCall& call, const Execution& execution) {
  if (call.M == 0 || call.N == 0) {
    return true;  // nothing to do, nothing needed
  }
  const std::size_t planes = call.isComplex ? 2 : 1;
  const std::size_t minPatches = std::max<std::size_t>(1, kMinValuesPerWorker / (planes * call.M));
  workers = workersFor(execution.threads, call.N, minPatches);
  // M * D counts table entries that exist in memory, so it does not overflow.
  std::size_t perWorker = 0;
  std::size_t count = 0;
  return multiplySizes(kVectorsPerWorker, call.M, perWorker) &&
         multiplySizes(workers, perWorker, count) && values.allocate(count) &&
         indices.allocate(call.M * call.D) && inverse.allocate(call.M * call.D) &&
         seen.allocate(call.M);
}

void forwardTransform(const TransformCall& call, double* outReal, double* outImag,
                      TransformWorkspace& workspace, const Execution& execution) {
  if (call.M == 0 || call.N == 0) {
    return;
  }
  const TransformJob job = prepare(call, outReal, outImag, workspace);
  runOverPatches<ForwardLoop>(job, workspace, execution);
}

void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       TransformWorkspace& workspace, const Execution& execution) {
  if (call.M == 0 || call.N == 0) {
    return;
  }
  const TransformJob job = prepare(call, outReal, outImag, workspace);
  if (writesEveryPosition(call, job.indices, workspace.seen.data())) {
    invertColumns(job.indices, call.M, call.D, workspace.inverse.data());
    runOverPatches<BackwardDirectLoop>(job, workspace, execution);
  } else {
    // Placements carry values from patch to patch: one thread, in patch order.
    runOnVariant<BackwardPlacedLoop>(execution.variant, job, workspace.values.data());
  }
}

}  // namespace brivel
