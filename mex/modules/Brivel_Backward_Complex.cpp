// SPDX-License-Identifier: BSD-3-Clause
// patches = Brivel_Backward_Complex(coefficients, geometry, table, level)
// Synthesises every coefficient column and puts the values back at the pixel positions of
// the table column its (zero-based) direction value selects: the inverse of
// Brivel_Forward_Complex for the same geometry, table and level.
#include "core/haar/transform.hpp"
#include "mex/binding.hpp"

namespace {

// coefficients, geometry, table, level; the contract reads them in that order.
constexpr int kInputCount = 4;
constexpr int kPatches = 0;  // the output slot

void backward(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::TransformCall call;
  if (!brivel::checkTransformCall(nlhs, nrhs, inputs, "coefficients (first input)", call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::TransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix patches = brivel::host::createMatrix(call.M, call.N, call.isComplex);
  plhs[kPatches] = patches.array;
  brivel::backwardTransform(call, patches.real, patches.imag, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(backward, nlhs, plhs, nrhs, prhs);
}
