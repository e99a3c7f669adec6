// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/blocks.hpp"

#include "core/threads/pool.hpp"

namespace brivel {
namespace {

// Runs a checked call over its blocks on one or more threads. BlockTransformWorkspace::allocate
// must succeed first: it prepares the transform, picks the worker count, with this constant as the
// minimum load, and reserves scratch. runBlockTransform then shares the transform read-only, while
// each worker writes its own scratch and blocks.
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 15;

}  // namespace

bool BlockTransformWorkspace::allocate(const BlockTransformCall& call, const Execution& execution) {
  std::size_t values = 0;
  if (!multiplySizes(call.M, call.N, values) ||
      !transform.prepare(call.kind, call.height, call.width, call.level)) {
    return false;
  }
  // The count is kept because runBlockTransform must use the one the scratch was sized for.
  workers = workersFor(execution.threads, values, kMinValuesPerWorker);
  std::size_t count = 0;
  return multiplySizes(workers, transform.scratchSize(), count) && scratch.allocateUnfilled(count);
}

void runBlockTransform(const BlockTransformCall& call, double* out,
                       BlockTransformWorkspace& workspace, const Execution& /*execution*/) {
  const BlockTransform& transform = workspace.transform;
  const std::size_t M = call.M;
  const std::size_t perWorker = transform.scratchSize();
  parallelFor(call.N, workspace.workers, 1,
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                // Each slot has its own slice; slot 2 starts at 2 * perWorker.
                double* const scratch = workspace.scratch.data() + slot * perWorker;
                for (std::size_t b = begin; b < end; ++b) {
                  if (call.inverse) {
                    transform.inverse(call.data + b * M, call.rowMajor, out + b * M, scratch);
                  } else {
                    transform.forward(call.data + b * M, call.rowMajor, out + b * M, scratch);
                  }
                }
              });
}

}  // namespace brivel
