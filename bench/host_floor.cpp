// SPDX-License-Identifier: BSD-3-Clause
// out = brivel_host_floor(in): the least a transform module can do, for benchmarks: create an
// output of the input's size and complexity (as the transforms do) and copy the input into
// it. What the host costs for that sets the floor of a transform's time.
#include <cstring>

#include "core/base/arguments.hpp"
#include "mex/binding.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::Message error;
  brivel::Argument in;
  if (nrhs != 1 || nlhs != 1) {
    error.set("usage: out = brivel_host_floor(in)");
  } else {
    in = brivel::host::describe(prhs[0]);
    brivel::checkFullDouble(in, "input", error);
  }
  if (error) {
    brivel::host::raiseError(error);
    return;
  }
  // Created as the host gives it, without the modules' huge-page hint: the floor is what any
  // module pays the host for an output.
  mxArray* out =
      mxCreateUninitNumericMatrix(static_cast<mwSize>(in.rows), static_cast<mwSize>(in.cols),
                                  mxDOUBLE_CLASS, in.isComplex ? mxCOMPLEX : mxREAL);
  plhs[0] = out;
  if (in.count() > 0) {
    std::memcpy(mxGetPr(out), in.real, in.count() * sizeof(double));
    if (in.isComplex) std::memcpy(mxGetPi(out), in.imag, in.count() * sizeof(double));
  }
}
