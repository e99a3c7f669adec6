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

// Checks the call and fills `call`, or sets `error` and returns false. 2 or 3 inputs, 0 or 1
// outputs.
bool checkCodedRateCall(int nOutputs, int nInputs, const Argument* inputs, CodedRateCall& call,
                        Message& error);

}  // namespace brivel
