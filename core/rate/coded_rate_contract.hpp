// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the coded-rate module:
//   bits = Brivel_Coded_Rate(coefficients, step, directions)
// coefficients: M-by-N, real, finite; step: one finite value > 0 that codes every coefficient
// (c / step a number); directions (optional): N real values, one a patch, no NaN.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

struct CodedRateCall {
  const double* coefficients = nullptr;  // M-by-N, real, finite
  std::size_t M = 0;
  std::size_t N = 0;
  double step = 1.0;                   // finite, > 0
  const double* directions = nullptr;  // N values, or null
};

// A call's settings as typed values, as a host's binding reads them.
struct CodedRateSettings {
  const double* coefficients = nullptr;  // M-by-N, column by column (patch by patch)
  std::size_t M = 0;
  std::size_t N = 0;
  bool stepIsScalar = true;  // the module's step may be no real scalar: refused, in its order
  double step = 1.0;
  const double* directions = nullptr;  // null, or directionCount values
  std::size_t directionCount = 0;
  bool directionsReal = true;
};

// The first fault of the settings and its facts, for each host to word.
struct CodedRateFault {
  enum class Kind {
    kNone,
    kNotFinite,
    kStepForm,
    kStep,
    kStepTooSmall,
    kDirections,
    kDirectionNaN
  };
  Kind kind = Kind::kNone;
  std::size_t index = 0;  // zero-based, column by column: the coefficient or the direction
  double value = 0.0;     // the coefficient the step cannot code
};

// Checks the settings in the module's order and fills `call`, or gives the first fault.
bool makeCodedRateCall(const CodedRateSettings& settings, CodedRateCall& call,
                       CodedRateFault& fault);

// Checks the module's call and fills `call`, or sets `error` and returns false. 2 or 3
// inputs, 0 or 1 outputs.
bool checkCodedRateCall(int nOutputs, int nInputs, const Argument* inputs, CodedRateCall& call,
                        Message& error);

}  // namespace brivel
