// SPDX-License-Identifier: BSD-3-Clause
// q = Brivel_Quantise(values, step, rounding)
// Quantised values: sign(c) times floor(|c| / step) plus one where the rest reaches 1 - rounding.
#include "core/rate/quantiser_contract.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 3;

void quantise(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::QuantiserCall call;
  if (!brivel::checkQuantiserCall(brivel::QuantiserDirection::kQuantise, nlhs, nrhs, inputs, call,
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
  brivel::host::runModule(quantise, nlhs, plhs, nrhs, prhs);
}
