// SPDX-License-Identifier: BSD-3-Clause
// The modules' only contact with the host's array and extension libraries. Built against
// GNU Octave's mex.h, MATLAB's mex.h, or the substitute host of mex/testhost for tests.
#pragma once

// MATLAB R2018a and later default to interleaved complex storage; the modules read and write
// separate real and imaginary planes (mxGetPr / mxGetPi), which MATLAB gives under its R2017b
// API. Octave ignores the setting.
#ifndef MATLAB_DEFAULT_RELEASE
#define MATLAB_DEFAULT_RELEASE R2017b
#endif

#include <cstddef>

#include "core/base/arguments.hpp"
#include "core/base/platform.hpp"
#include "core/memory/pages.hpp"
#include "core/threads/settings.hpp"
#include "core/threads/stop.hpp"
#include "mex.h"

namespace brivel::host {

// Reads what the checks need of input `a`; the data planes only of full double arrays.
inline Argument describe(const mxArray* a) {
  Argument argument;
  argument.rows = mxGetM(a);
  argument.cols = mxGetN(a);
  argument.dimensions = static_cast<std::size_t>(mxGetNumberOfDimensions(a));
  argument.columns = static_cast<std::size_t>(mxGetDimensions(a)[1]);
  argument.isFullDouble = mxIsDouble(a) && !mxIsSparse(a);
  argument.isUint8 = mxIsUint8(a);
  if (argument.isUint8) {
    argument.bytes = static_cast<const std::uint8_t*>(mxGetData(a));
  }
  if (argument.isFullDouble) {
    argument.isComplex = mxIsComplex(a);
    argument.real = mxGetPr(a);
    if (argument.isComplex) {
      argument.imag = mxGetPi(a);
    }
  }
  return argument;
}

// Describes inputs[0 .. min(nInputs, capacity)-1] into `arguments`; never touches an input
// the caller did not pass.
inline void describeInputs(int nInputs, const mxArray* inputs[], Argument* arguments,
                           int capacity) {
  for (int i = 0; i < nInputs && i < capacity; ++i) {
    arguments[i] = describe(inputs[i]);
  }
}

struct Matrix {
  mxArray* array = nullptr;
  double* real = nullptr;
  double* imag = nullptr;  // only when complex
};

// A new rows-by-cols double matrix, with an imaginary plane when `complex`. Its contents are
// not initialised: the modules write every element they return. Large planes are marked for
// huge pages before anything is written to them.
inline Matrix createMatrix(std::size_t rows, std::size_t cols, bool complex) {
  Matrix m;
  m.array = mxCreateUninitNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols),
                                        mxDOUBLE_CLASS, complex ? mxCOMPLEX : mxREAL);
  const std::size_t bytes = rows * cols * sizeof(double);  // the host has just allocated them
  m.real = mxGetPr(m.array);
  adviseHugePages(m.real, bytes);
  if (complex) {
    m.imag = mxGetPi(m.array);
    adviseHugePages(m.imag, bytes);
  }
  return m;
}

// A new uint8 column of `count` bytes, not initialised.
inline mxArray* createBytes(std::size_t count, std::uint8_t*& bytes) {
  mxArray* const array =
      mxCreateUninitNumericMatrix(static_cast<mwSize>(count), 1, mxUINT8_CLASS, mxREAL);
  bytes = static_cast<std::uint8_t*>(mxGetData(array));
  return array;
}

// A new real double array of two or three dimensions (height-by-width-by-pages), not
// initialised.
inline mxArray* createPictureArray(std::size_t height, std::size_t width, std::size_t pages,
                                   double*& values) {
  const mwSize dims[3] = {static_cast<mwSize>(height), static_cast<mwSize>(width),
                          static_cast<mwSize>(pages)};
  mxArray* const array =
      mxCreateUninitNumericArray(pages > 1 ? 3 : 2, dims, mxDOUBLE_CLASS, mxREAL);
  values = mxGetPr(array);
  adviseHugePages(values, height * width * pages * sizeof(double));
  return array;
}

// A new uint8 array of two or three dimensions, not initialised.
inline mxArray* createByteArray(std::size_t height, std::size_t width, std::size_t pages,
                                std::uint8_t*& values) {
  const mwSize dims[3] = {static_cast<mwSize>(height), static_cast<mwSize>(width),
                          static_cast<mwSize>(pages)};
  mxArray* const array = mxCreateUninitNumericArray(pages > 1 ? 3 : 2, dims, mxUINT8_CLASS, mxREAL);
  values = static_cast<std::uint8_t*>(mxGetData(array));
  return array;
}

// The call's threads and kernels. A BRIVEL_NUM_THREADS that says no thread count is reported
// as the host's warning (once, see takeThreadSettingWarning); a host that turns warnings into
// errors raises it here, before the call has allocated anything.
inline Execution executionSettings() {
  Message warning;
  if (takeThreadSettingWarning(warning)) {
    mexWarnMsgIdAndTxt("brivel:threadSetting", "%s", warning.text());
  }
  return executionFromEnvironment();
}

// Raises the call's error; the host does not return here.
inline void raiseError(const Message& error) { mexErrMsgTxt(error.text()); }

// A module's progress, printed when it passes a tenth of its work ("name: 30% (612 of 2041
// columns of patches)"). The core calls `report` on the calling thread only.
struct ProgressPrinter {
  const char* name;
  std::size_t tenths = 0;  // printed so far

  static void report(void* context, std::size_t done, std::size_t total) {
    auto* printer = static_cast<ProgressPrinter*>(context);
    const std::size_t tenths = total == 0 ? 10 : done * 10 / total;
    if (tenths > printer->tenths) {
      printer->tenths = tenths;
      mexPrintf("%s: %u%% (%llu of %llu columns of patches)\n", printer->name,
                static_cast<unsigned>(tenths * 10), static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total));
    }
  }
};

// Whether the user has interrupted the host (Ctrl-C) since the call began; asked on the
// calling thread only. The MEX interface has no such query of its own: GNU Octave's
// interpreter exports the count of interrupts it has not handled yet (octave_interrupt_state,
// a sig_atomic_t that its signal handling thread raises), MATLAB the query
// utIsInterruptPending; both are looked up by name in the running host, so that no header of
// theirs is needed. A host with neither is not interrupted within a call. (sig_atomic_t is an
// int on every system either host runs on.)
class HostInterrupt {
 public:
  static bool pending(void* /*context*/) {
    static const HostInterrupt found;
    if (found.octaveState_ != nullptr) {
      return platform::readSharedFlag(found.octaveState_) > 0;
    }
    return found.matlabQuery_ != nullptr && found.matlabQuery_();
  }

 private:
  HostInterrupt()
      : octaveState_(static_cast<const volatile int*>(
            platform::findLoadedSymbol("octave_interrupt_state"))) {
    if (octaveState_ == nullptr) {
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a function by its address
      matlabQuery_ =
          reinterpret_cast<bool (*)()>(platform::findLoadedSymbol("utIsInterruptPending"));
    }
  }
  const volatile int* octaveState_;
  bool (*matlabQuery_)() = nullptr;
};

// Ends a call that stopped for the host's interrupt the way the interrupt would have ended
// it: an empty evaluation, at which the host handles its pending interrupt (Octave unwinds
// the call as at any Ctrl-C). Should the host go on instead, the call ends with an error, so
// that no caller takes the missing outputs for a result.
inline void handBackInterrupt() {
  (void)mexEvalString("");
  mexErrMsgIdAndTxt("brivel:interrupted", "Interrupted: the call was stopped before its end.");
}

// One call of a module: `body` checks the arguments, computes and fills the output slots, or
// leaves a message. The work stops early at the host's interrupt; then the outputs it made
// are destroyed and the interrupt handed back. The host's error call comes after `body` has
// returned, when every object it owned (its scratch above all) is gone.
template <typename Body>
void runModule(Body body, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Message error;
  StopRequest stop(&HostInterrupt::pending, nullptr);
  {
    const StopScope scope(stop);
    body(nlhs, plhs, nrhs, prhs, error);
  }
  if (stop.stopped()) {
    for (int i = 0; i < (nlhs > 1 ? nlhs : 1); ++i) {
      if (plhs[i] != nullptr) {
        mxDestroyArray(plhs[i]);
        plhs[i] = nullptr;
      }
    }
    handBackInterrupt();
  }
  if (error) {
    raiseError(error);
  }
}

}  // namespace brivel::host
