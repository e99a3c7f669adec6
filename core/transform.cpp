#include "core/transform.hpp"

#include <cstring>

#include "core/haar.hpp"
#include "core/reorder.hpp"

namespace brivel {

std::size_t forwardScratchSize(const TransformCall& call) {
  return call.N == 0 ? 0 : call.M;  // kernel scratch
}

std::size_t backwardScratchSize(const TransformCall& call) {
  // work vector, kernel scratch, real placement, imaginary placement
  return call.N == 0 ? 0 : 4 * call.M;
}

void forwardTransform(const TransformCall& call, double* outReal, double* outImag,
                      double* scratch) {
  const std::size_t M = call.M;
  if (M == 0) {
    return;  // 0-by-N: nothing to read or write
  }
  for (std::size_t i = 0; i < call.N; ++i) {
    const double g = call.geometry[i];
    double* column = outReal + i * M;
    gatherByDirection(call.dataReal + i * M, M, call.table, g, column);
    haarForward(column, M, call.level, scratch);
    if (call.isComplex) {
      column = outImag + i * M;
      gatherByDirection(call.dataImag + i * M, M, call.table, g, column);
      haarForward(column, M, call.level, scratch);
    }
  }
}

namespace {

void backwardPlane(const double* coefficients, std::size_t M, const double* table, double g,
                   int level, double* work, double* kernelScratch, double* placement, double* out) {
  std::memcpy(work, coefficients, M * sizeof(double));
  haarInverse(work, M, level, kernelScratch);
  scatterByDirection(work, M, table, g, placement);
  std::memcpy(out, placement, M * sizeof(double));
}

}  // namespace

void backwardTransform(const TransformCall& call, double* outReal, double* outImag,
                       double* scratch) {
  const std::size_t M = call.M;
  if (M == 0 || call.N == 0) {
    return;  // nothing to write, and scratch is empty
  }
  double* work = scratch;
  double* kernelScratch = scratch + M;
  double* placementReal = scratch + 2 * M;
  double* placementImag = scratch + 3 * M;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double g = call.geometry[i];
    backwardPlane(call.dataReal + i * M, M, call.table, g, call.level, work, kernelScratch,
                  placementReal, outReal + i * M);
    if (call.isComplex) {
      backwardPlane(call.dataImag + i * M, M, call.table, g, call.level, work, kernelScratch,
                    placementImag, outImag + i * M);
    }
  }
}

}  // namespace brivel
