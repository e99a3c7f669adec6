// SPDX-License-Identifier: BSD-3-Clause
// kept = Brivel_Keep(coefficients, rule, value, exempt, guide)
// What a rule keeps of every coefficient: the K largest of every patch, the B largest of the
// call, a hard or soft threshold, or Wiener shrinkage by a guide (core/keep/keep.hpp says how
// ties, NaN and complex data go).
#include "core/keep/keep.hpp"
#include "core/keep/keep_contract.hpp"
#include "mex/binding.hpp"

namespace {

// coefficients, rule, value, exempt, guide; the contract reads them in that order.
constexpr int kInputCount = 5;
constexpr int kKept = 0;  // the output slot

void keep(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::KeepCall call;
  if (!brivel::checkKeepCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::KeepWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  // Complex exactly when the coefficients are (an empty complex matrix has no plane to point
  // at).
  const brivel::host::Matrix kept = brivel::host::createMatrix(call.M, call.N, inputs[0].isComplex);
  plhs[kKept] = kept.array;
  brivel::keepCoefficients(call, kept.real, kept.imag, workspace);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(keep, nlhs, plhs, nrhs, prhs);
}
