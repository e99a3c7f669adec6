// SPDX-License-Identifier: BSD-3-Clause
// directions = Pick_Dir(patches, table, k, level)
// For every patch (a column of M pixels), the one-based number of the table column whose
// Haar transform keeps the most energy in its k largest coefficients.
#include "core/pick_dir/estimate.hpp"
#include "mex/binding.hpp"

namespace {

// patches, table, kept count, level; the contract reads them in that order.
constexpr int kInputCount = 4;
constexpr int kDirections = 0;  // the output slot

void pickDir(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::PickDirCall call;
  if (!brivel::checkPickDirCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix directions = brivel::host::createMatrix(1, call.N, false);
  plhs[kDirections] = directions.array;
  brivel::pickDirections(call, directions.real, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(pickDir, nlhs, plhs, nrhs, prhs);
}
