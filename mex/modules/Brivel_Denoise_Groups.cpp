// SPDX-License-Identifier: BSD-3-Clause
// out = Brivel_Denoise_Groups(picture, sigma, stages, hard, wiener, shared)
// The picture denoised by groups of similar patches: a hard-thresholding stage, then a
// Wiener stage guided by its estimate, each group through a 2-D transform and one across it.
#include "core/groups/group_options.hpp"
#include "core/groups/grouped.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 6;  // picture, sigma, stages, hard, wiener, shared

void denoiseGroups(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                   brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::GroupCall call;
  if (!brivel::checkGroupCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::GroupWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  // Column-major, as the picture came: pixel (y, x) of channel c at y + x H + c H W.
  brivel::GroupOutput out;
  plhs[0] = brivel::host::createPictureArray(call.height, call.width, call.channels, out.values);
  out.row = 1;
  out.column = call.height;
  out.channel = call.height * call.width;
  brivel::denoiseGroups(call, out, workspace, execution);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(denoiseGroups, nlhs, plhs, nrhs, prhs);
}
