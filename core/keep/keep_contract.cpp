// SPDX-License-Identifier: BSD-3-Clause
#include "core/keep/keep_contract.hpp"

#include <cmath>
#include <limits>

#include "core/base/truncate.hpp"
#include "core/keep/rule_codes.hpp"

namespace brivel {
namespace {

// Turns a host's arguments for a keep call into a filled KeepCall, or into an error message.
// checkKeepCall checks the argument counts and forms and copies the values into a KeepSettings.
// makeKeepCall then checks those values without wording anything: it gives a KeepFault, which
// checkKeepCall puts into words. The order of the checks decides which of several mistakes is
// reported.
constexpr const char* kGuideName = "guide's coefficients (fifth input)";

// Leaves row and column alone, so a caller that has a place to report sets them first.
bool failed(KeepFault& fault, KeepFault::Kind kind) {
  fault.kind = kind;
  return false;
}

}  // namespace

// `call` is written only after the last check has passed, so a refused call leaves it as it was.
bool makeKeepCall(const KeepSettings& settings, KeepCall& call, KeepFault& fault) {
  using Kind = KeepFault::Kind;
  namespace code = rule_code;
  fault = KeepFault{};
  const double rule = settings.rule;
  // Compared exactly as doubles: 2.5 matches no code, and neither does NaN.
  if (rule != code::kLargestPerPatch && rule != code::kLargestOverall &&
      rule != code::kHardThreshold && rule != code::kSoftThreshold && rule != code::kWiener) {
    return failed(fault, Kind::kRule);
  }
  // Negated so that NaN, which fails every comparison, is refused too; +Inf passes.
  if (!(settings.value >= 0.0)) {
    return failed(fault, Kind::kValue);
  }
  if ((rule == code::kWiener) != settings.guideGiven) {
    return failed(fault, rule == code::kWiener ? Kind::kGuideMissing : Kind::kGuideUnwanted);
  }
  if (settings.guideGiven) {
    if (!settings.guideIsFullDoubleMatrix) {
      return failed(fault, Kind::kGuideForm);
    }
    if (!settings.guideReal || settings.guideRows != settings.M ||
        settings.guideCols != settings.N) {
      return failed(fault, Kind::kGuideShape);
    }
    // The shape check above makes M * N the guide's own size, so this stays within it. Storage is
    // by column: with M = 4, i = 9 is row 1, column 2. An empty guide never reaches the division
    // by M.
    for (std::size_t i = 0; i < settings.M * settings.N; ++i) {
      if (std::isnan(settings.guide[i])) {
        fault.row = i % settings.M;
        fault.column = i / settings.M;
        return failed(fault, Kind::kGuideNaN);
      }
    }
  }
  if (!(settings.exempt >= 0.0)) {
    return failed(fault, Kind::kExempt);
  }
  call.M = settings.M;
  call.N = settings.N;
  call.re = settings.re;
  call.im = settings.im;
  call.rule = rule == code::kLargestPerPatch  ? KeepRule::kLargestPerPatch
              : rule == code::kLargestOverall ? KeepRule::kLargestOverall
              : rule == code::kHardThreshold  ? KeepRule::kHardThreshold
              : rule == code::kSoftThreshold  ? KeepRule::kSoftThreshold
                                              : KeepRule::kWiener;
  // Relies on the two count rules having the lowest codes. Value 10 under rule 2 becomes count 10
  // and threshold 0; value 0.5 under rule 5 becomes count 0 and threshold 0.5, the noise sigma.
  call.count = rule <= code::kLargestOverall ? countFrom(settings.value) : 0;
  call.threshold = rule <= code::kLargestOverall ? 0.0 : settings.value;
  call.guide = settings.guideGiven ? settings.guide : nullptr;
  const std::size_t exemptCount = countFrom(settings.exempt);
  // Clipped because keepCoefficients subtracts it from M unsigned: 20 exempt of M = 8 becomes 8,
  // leaving 0 ranked instead of a wrapped count.
  call.exempt = exemptCount < call.M ? exemptCount : call.M;
  return true;
}

bool checkKeepCall(int nOutputs, int nInputs, const Argument* inputs, KeepCall& call,
                   Message& error) {
  // The counts come first, since they decide which entries of `inputs` may be read.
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
  KeepSettings settings;
  // The chain stops at the first failure, so `error` keeps that message, and each scalar is read
  // only once its form has passed.
  if (!checkFullDouble(data, "coefficients (first input)", error) ||
      !checkMatrix(data, "coefficients (first input)", error) ||
      !checkFullDouble(inputs[1], "rule (second input)", error) ||
      !readRealScalar(inputs[1], "rule (second input)", settings.rule, error) ||
      !checkFullDouble(inputs[2], "kept count or threshold (third input)", error) ||
      !readRealScalar(inputs[2], "kept count or threshold (third input)", settings.value, error)) {
    return false;
  }
  if (nInputs >= 4 &&
      (!checkFullDouble(inputs[3], "number of exempt coefficients (fourth input)", error) ||
       !readRealScalar(inputs[3], "number of exempt coefficients (fourth input)", settings.exempt,
                       error))) {
    return false;
  }
  settings.re = data.real;
  settings.im = data.isComplex ? data.imag : nullptr;
  settings.M = data.rows;
  settings.N = data.cols;
  // Held back because the rule and the value are judged first: a malformed guide under rule 7 is
  // reported as a wrong rule.
  Message guideError;  // the guide's own form, said in the module's order
  if (nInputs == 5) {
    const Argument& guide = inputs[4];
    settings.guideGiven = true;
    settings.guideIsFullDoubleMatrix = checkFullDouble(guide, kGuideName, guideError) &&
                                       checkMatrix(guide, kGuideName, guideError);
    settings.guide = guide.real;
    settings.guideRows = guide.rows;
    settings.guideCols = guide.cols;
    settings.guideReal = !guide.isComplex;
  }
  KeepFault fault;
  if (makeKeepCall(settings, call, fault)) {
    return true;
  }
  namespace code = rule_code;
  using Kind = KeepFault::Kind;
  switch (fault.kind) {
    case Kind::kRule:
      error.set(
          "The rule (second input) must be 1 (largest of every patch), 2 (largest overall), 3 "
          "(hard threshold), 4 (soft threshold) or 5 (Wiener shrinkage by a guide)!");
      break;
    case Kind::kValue:
      // The rule is known to be valid here, as makeKeepCall checks it before the value.
      error.set(settings.rule <= code::kLargestOverall ? "The kept count (third input) is negative!"
                : settings.rule <= code::kSoftThreshold
                    ? "The threshold (third input) is negative!"
                    : "The noise sigma (third input) is negative!");
      break;
    case Kind::kGuideMissing:
      error.set("Wiener shrinkage (rule 5) needs the guide's coefficients (fifth input)!");
      break;
    case Kind::kGuideUnwanted:
      error.set("The guide's coefficients (fifth input) go with rule 5 only!");
      break;
    case Kind::kGuideForm:
      // Passed as an argument, so a percent sign in the text is not taken for a format.
      error.set("%s", guideError.text());
      break;
    case Kind::kGuideShape:
      error.set(
          "The guide's coefficients (fifth input) must be real and %zu-by-%zu, as the "
          "coefficients are!",
          settings.M, settings.N);
      break;
    case Kind::kGuideNaN:
      // Zero-based row 1, column 2 is shown as (2, 3).
      error.set("The guide's coefficients (fifth input) hold a NaN at (%zu, %zu)!", fault.row + 1,
                fault.column + 1);
      break;
    case Kind::kExempt:
      error.set("The number of exempt coefficients (fourth input) is negative!");
      break;
    case Kind::kNone:
      break;
  }
  return false;
}

}  // namespace brivel
