/*
 * Turns patches of M values into Haar coefficients and back, one column of M per patch and plane.
 * Both directions first convert the table to indices in the workspace, which must have been
 * allocated for the same call. Each patch's direction value then picks its path: a whole value
 * uses a ready index column, a fractional one goes through the table-based gather or scatter.
 * Patches run in order on the calling thread and share the scratch vectors.
 */
#include "core/transform.hpp"

#include <cmath>
#include <cstring>

#include "core/haar.hpp"
#include "core/reorder.hpp"

namespace brivel {
namespace {

// NaN compares unequal to itself, so it counts as fractional and is never cast to a column number.
bool isWhole(double g) { return g == std::trunc(g); }

// The table indices of a whole direction value's column.
const std::size_t* columnIndices(const TransformCall& call, const std::size_t* indices, double g) {
  // Columns lie one after another, M indices each: with M = 64, direction 2 starts at index 128.
  return indices + static_cast<std::size_t>(g) * call.M;
}

// The coefficients of one plane of one patch: read along a whole direction value's column by
// the first pass itself, or gathered first for a fractional value.
void analysePatch(const TransformCall& call, const std::size_t* indices, const double* src,
                  double g, std::size_t passes, double* ordered, double* kernelScratch,
                  double* out) {
  if (isWhole(g)) {
    haarAnalyseGathered(src, columnIndices(call, indices, g), call.M, passes, out, kernelScratch);
  } else {
    gatherByDirection(src, call.M, call.table, g, ordered);
    haarAnalyse(ordered, call.M, passes, out, kernelScratch);
  }
}

void scatterPatch(const TransformCall& call, const std::size_t* indices, const double* src,
                  double g, double* dst) {
  if (isWhole(g)) {
    scatterByIndex(src, call.M, columnIndices(call, indices, g), dst);
  } else {
    scatterByDirection(src, call.M, call.table, g, dst);
  }
}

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
    // One fractional value rules out the direct path for the whole call, even for patches whose
    // own value is whole.
    if (!isWhole(call.geometry[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

// An empty call leaves the arrays unallocated, which is fine because both transforms return before
// touching them. Otherwise the first failed allocation ends the chain and gives false.
bool TransformWorkspace::allocate(const TransformCall& call) {
  if (call.M == 0 || call.N == 0) {
    return true;  // nothing to do, nothing needed
  }
  // M and M * D count elements that exist in memory, so neither product overflows.
  return values.allocate(4 * call.M) && indices.allocate(call.M * call.D) && seen.allocate(call.M);
}

void forwardTransform(const TransformCall& call, double* outReal, double* outImag,
                      TransformWorkspace& workspace) {
  const std::size_t M = call.M;
  if (M == 0 || call.N == 0) {
    return;
  }
  std::size_t* const indices = workspace.indices.data();
  tableToIndices(call.table, M * call.D, indices);
  const std::size_t passes = haarPassCount(M, call.level);
  double* const ordered = workspace.values.data();
  double* const kernelScratch = ordered + M;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double g = call.geometry[i];
    analysePatch(call, indices, call.dataReal + i * M, g, passes, ordered, kernelScratch,
                 outReal + i * M);
    // The imaginary pointers are used only here. The scratch can be shared because the real
    // plane's coefficients are already written out.
    if (call.isComplex) {
      analysePatch(call, indices, call.dataImag + i * M, g, passes, ordered, kernelScratch,
                   outImag + i * M);
    }
  }
}

void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       TransformWorkspace& workspace) {
  const std::size_t M = call.M;
  if (M == 0 || call.N == 0) {
    return;
  }
  std::size_t* const indices = workspace.indices.data();
  tableToIndices(call.table, M * call.D, indices);
  const bool direct = writesEveryPosition(call, indices, workspace.seen.data());
  const std::size_t passes = haarPassCount(M, call.level);
  double* const work = workspace.values.data();
  double* const kernelScratch = work + M;
  // One vector per plane keeps real and imaginary leftovers apart. Nothing here clears them, so
  // the workspace needs a new allocate before each backward call that is to start from zeros.
  double* const placement[2] = {work + 2 * M, work + 3 * M};  // zero-filled at allocation
  const double* const data[2] = {call.dataReal, call.dataImag};
  double* const out[2] = {outReal, outImag};
  const int planes = call.isComplex ? 2 : 1;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double g = call.geometry[i];
    for (int plane = 0; plane < planes; ++plane) {
      double* const column = out[plane] + i * M;
      haarSynthesise(data[plane] + i * M, M, passes, work, kernelScratch);
      if (direct) {
        scatterByIndex(work, M, columnIndices(call, indices, g), column);
      } else {
        scatterPatch(call, indices, work, g, placement[plane]);
        // Copies all M positions, including those this patch did not name: with M = 3 and indices
        // 0, 0, 2, position 1 comes from an earlier patch, or is 0 in the first.
        std::memcpy(column, placement[plane], M * sizeof(double));
      }
    }
  }
}

}  // namespace brivel
