// SPDX-License-Identifier: BSD-3-Clause
// bits = Brivel_Coded_Rate(coefficients, step, directions)
// The bits quantised coefficients (and the directions, when given) would cost coded, one
// model a coefficient position: [coefficient bits, direction bits].
#include "core/rate/coded_rate.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 3;  // coefficients, step, directions
constexpr int kBits = 0;        // the output slot

void codedRate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::CodedRateCall call;
  if (!brivel::checkCodedRateCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::CodedRateWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix bits = brivel::host::createMatrix(1, 2, false);
  plhs[kBits] = bits.array;
  brivel::codedRate(call, bits.real, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(codedRate, nlhs, plhs, nrhs, prhs);
}
