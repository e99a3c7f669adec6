// SPDX-License-Identifier: BSD-3-Clause
#include "core/keep/keep_contract.hpp"

#include <cmath>
#include <limits>

#include "core/base/truncate.hpp"
#include "core/keep/rule_codes.hpp"

namespace brivel {

bool checkKeepCall(int nOutputs, int nInputs, const Argument* inputs, KeepCall& call,
                   Message& error) {
  if (nInputs > 5) {
    error.set("There are at most 5 input parameters allowed!");
    return false;
  }
  if (nInputs < 3) {
    error.set("There are at least 3 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  const Argument& data = inputs[0];
  double rule = 0.0;
  double value = 0.0;
  double exempt = 0.0;
  if (!checkFullDouble(data, "coefficients (first input)", error) ||
      !checkMatrix(data, "coefficients (first input)", error) ||
      !checkFullDouble(inputs[1], "rule (second input)", error) ||
      !readRealScalar(inputs[1], "rule (second input)", rule, error) ||
      !checkFullDouble(inputs[2], "kept count or threshold (third input)", error) ||
      !readRealScalar(inputs[2], "kept count or threshold (third input)", value, error)) {
    return false;
  }
  if (nInputs >= 4 &&
      (!checkFullDouble(inputs[3], "number of exempt coefficients (fourth input)", error) ||
       !readRealScalar(inputs[3], "number of exempt coefficients (fourth input)", exempt, error))) {
    return false;
  }
  namespace code = rule_code;
  if (rule != code::kLargestPerPatch && rule != code::kLargestOverall &&
      rule != code::kHardThreshold && rule != code::kSoftThreshold && rule != code::kWiener) {
    error.set(
        "The rule (second input) must be 1 (largest of every patch), 2 (largest overall), 3 "
        "(hard threshold), 4 (soft threshold) or 5 (Wiener shrinkage by a guide)!");
    return false;
  }
  if (value < 0.0) {
    error.set(rule <= code::kLargestOverall  ? "The kept count (third input) is negative!"
              : rule <= code::kSoftThreshold ? "The threshold (third input) is negative!"
                                             : "The noise sigma (third input) is negative!");
    return false;
  }
  if ((rule == code::kWiener) != (nInputs == 5)) {
    error.set(rule == code::kWiener
                  ? "Wiener shrinkage (rule 5) needs the guide's coefficients (fifth "
                    "input)!"
                  : "The guide's coefficients (fifth input) go with rule 5 only!");
    return false;
  }
  if (nInputs == 5) {
    const Argument& guide = inputs[4];
    if (!checkFullDouble(guide, "guide's coefficients (fifth input)", error) ||
        !checkMatrix(guide, "guide's coefficients (fifth input)", error)) {
      return false;
    }
    if (guide.isComplex || guide.rows != data.rows || guide.cols != data.cols) {
      error.set(
          "The guide's coefficients (fifth input) must be real and %zu-by-%zu, as the "
          "coefficients are!",
          data.rows, data.cols);
      return false;
    }
    for (std::size_t i = 0; i < guide.count(); ++i) {
      if (std::isnan(guide.real[i])) {
        error.set("The guide's coefficients (fifth input) hold a NaN at (%zu, %zu)!",
                  i % guide.rows + 1, i / guide.rows + 1);
        return false;
      }
    }
    call.guide = guide.real;
  }
  if (exempt < 0.0) {
    error.set("The number of exempt coefficients (fourth input) is negative!");
    return false;
  }
  call.M = data.rows;
  call.N = data.cols;
  call.re = data.real;
  call.im = data.isComplex ? data.imag : nullptr;
  call.rule = rule == code::kLargestPerPatch  ? KeepRule::kLargestPerPatch
              : rule == code::kLargestOverall ? KeepRule::kLargestOverall
              : rule == code::kHardThreshold  ? KeepRule::kHardThreshold
              : rule == code::kSoftThreshold  ? KeepRule::kSoftThreshold
                                              : KeepRule::kWiener;
  call.count = rule <= code::kLargestOverall ? countFrom(value) : 0;
  call.threshold = rule <= code::kLargestOverall ? 0.0 : value;
  const std::size_t exemptCount = countFrom(exempt);
  call.exempt = exemptCount < call.M ? exemptCount : call.M;
  return true;
}

}  // namespace brivel
