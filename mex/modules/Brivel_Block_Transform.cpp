// SPDX-License-Identifier: BSD-3-Clause
// out = Brivel_Block_Transform(data, kind, patchSize, level, inverse)
// A whole-block transform of every column: the row-by-row scan's 1-D Haar transform, the 2-D
// DCT or the 2-D Haar pyramid, or (inverse 1) its inverse.
#include "core/blocks/blocks.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 5;

void blockTransform(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                    brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::BlockTransformCall call;
  if (!brivel::checkBlockTransformCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::BlockTransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix out = brivel::host::createMatrix(call.M, call.N, false);
  plhs[0] = out.array;
  brivel::runBlockTransform(call, out.real, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(blockTransform, nlhs, plhs, nrhs, prhs);
}
