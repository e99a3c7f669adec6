// SPDX-License-Identifier: BSD-3-Clause
// coefficients = Brivel_Forward_Complex(patches, geometry, table, level)
// Reads every patch along the table column its (zero-based) direction value selects and
// returns the Haar coefficients of that ordering; real and imaginary parts separately.
#include "core/haar/transform.hpp"
#include "mex/binding.hpp"

namespace {

// patches, geometry, table, level; the contract reads them in that order.
constexpr int kInputCount = 4;
constexpr int kCoefficients = 0;  // the output slot

void forward(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::TransformCall call;
  if (!brivel::checkTransformCall(nlhs, nrhs, inputs, "patches (first input)", call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::TransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix coefficients =
      brivel::host::createMatrix(call.M, call.N, call.isComplex);
  plhs[kCoefficients] = coefficients.array;
  brivel::forwardTransform(call, coefficients.real, coefficients.imag, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(forward, nlhs, plhs, nrhs, prhs);
}
