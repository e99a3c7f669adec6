// SPDX-License-Identifier: BSD-3-Clause
// picture = Brivel_Paste(patches, height, width, step, patchSize, weights)
// Pastes h-by-w patches back into a picture, every pixel the mean (or weighted mean) of the
// patches that cover it (core/grid/grid.hpp says how it is taken).
#include "core/grid/paste_contract.hpp"
#include "core/memory/scratch.hpp"
#include "mex/binding.hpp"

namespace {

// patches, height, width, step and (optional) the patch size and weights; the contract
// reads them in that order.
constexpr int kInputCount = 6;
constexpr int kPicture = 0;  // the output slot

void paste(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::PasteCall call;
  if (!brivel::checkPasteCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::ScratchArray<std::size_t> coverage;
  brivel::ScratchArray<double> totals;
  if (!coverage.allocate(brivel::pasteScratchSize(call.grid)) ||
      (call.weights != nullptr &&
       !totals.allocate(brivel::totalsValues(call.grid.height * call.grid.width)))) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::PatchGrid& grid = call.grid;
  const std::size_t workers = brivel::gridWorkers(execution, grid.count() * grid.patchValues());
  const brivel::host::Matrix picture =
      brivel::host::createMatrix(grid.height, grid.width, call.im != nullptr);
  plhs[kPicture] = picture.array;
  brivel::pasteWeightedPatches(call.re, call.weights, grid, coverage.data(), totals.data(),
                               picture.real, workers);
  if (call.im != nullptr) {
    brivel::pasteWeightedPatches(call.im, call.weights, grid, coverage.data(), totals.data(),
                                 picture.imag, workers);
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(paste, nlhs, plhs, nrhs, prhs);
}
