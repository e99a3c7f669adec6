// SPDX-License-Identifier: BSD-3-Clause
// [directions, scores] = Brivel_Pick_Dir_Rated(patches, table, k, level, lambda, bits)
// Pick_Dir with the scores it compares, and a choice that weighs each direction's bits:
// every patch takes the direction of the highest score - lambda * bits(d).
#include "core/pick_dir/estimate.hpp"
#include "mex/binding.hpp"

namespace {

// patches, table, kept count, level, rate weight, direction bits.
constexpr int kInputCount = 6;
constexpr int kDirections = 0;  // the output slots
constexpr int kScores = 1;

void pickDirRated(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                  brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::PickDirCall call;
  if (!brivel::checkPickDirRatedCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  // A call without an output variable still gives its first output (to ans).
  const brivel::host::Matrix directions = brivel::host::createMatrix(1, call.N, false);
  plhs[kDirections] = directions.array;
  double* scores = nullptr;
  if (nlhs > 1) {
    const brivel::host::Matrix matrix = brivel::host::createMatrix(call.D, call.N, false);
    plhs[kScores] = matrix.array;
    scores = matrix.real;
  }
  brivel::pickDirections(call, directions.real, workspace, execution, scores);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(pickDirRated, nlhs, plhs, nrhs, prhs);
}
