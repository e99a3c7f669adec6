// SPDX-License-Identifier: BSD-3-Clause
// values = Brivel_Dequantise(q, step, offset)
// The reconstruction of quantised values: sign(q) times (|q| + offset) times step.
#include "core/rate/quantiser_contract.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 3;

// The check fills the call from the inputs and the runner then needs only the output plane. Unlike
// the transform modules, this one allocates no workspace and reads no execution settings.
void dequantise(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::QuantiserCall call;
  // The direction is what sets this module apart from the quantising one; both use the same
  // contract and runner.
  if (!brivel::checkQuantiserCall(brivel::QuantiserDirection::kDequantise, nlhs, nrhs, inputs, call,
                                  error)) {
    return;
  }
  const brivel::host::Matrix out =
      brivel::host::createMatrix(inputs[0].rows, inputs[0].cols, false);
  plhs[0] = out.array;
  brivel::runQuantiser(call, out.real);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(dequantise, nlhs, plhs, nrhs, prhs);
}
