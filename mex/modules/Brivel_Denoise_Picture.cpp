// SPDX-License-Identifier: BSD-3-Clause
// out = Brivel_Denoise_Picture(picture, table, step, k, level, rule, value, exempt, patchSize,
//                              guide, weighting, progress)
// The picture's overlapping patches, each read along the direction Pick_Dir picks for it (on
// the picture or a guide), transformed, kept, thresholded or shrunk, transformed back and
// pasted back by averaging; in one stage or two.
#include "core/denoise/denoise.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "mex/binding.hpp"

namespace {

// picture, table, step, k, level, rule, value, exempt, patch size, guide, weighting,
// progress; the contract reads them in that order.
constexpr int kInputCount = 14;
constexpr int kDenoised = 0;    // the output slots
constexpr int kDirections = 1;  // asked for: the directions the (last) stage picked

void denoise(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::DenoiseCall call;
  if (!brivel::checkDenoiseCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::DenoiseWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::host::Matrix out =
      brivel::host::createMatrix(call.grid.height, call.grid.width, false);
  plhs[kDenoised] = out.array;
  if (nlhs > kDirections) {
    const brivel::host::Matrix directions = brivel::host::createMatrix(1, call.grid.count(), false);
    plhs[kDirections] = directions.array;
    call.directions = directions.real;
  }
  brivel::host::ProgressPrinter printer{"Brivel_Denoise_Picture"};
  if (call.progressAsked) {
    call.progress = &brivel::host::ProgressPrinter::report;
    call.progressContext = &printer;
  }
  brivel::denoisePicture(call, out.real, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(denoise, nlhs, plhs, nrhs, prhs);
}
