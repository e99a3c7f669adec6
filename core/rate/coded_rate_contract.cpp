// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/coded_rate_contract.hpp"

#include <cmath>
#include <limits>

namespace brivel {
namespace {

constexpr const char* kNames[3] = {"coefficients (first input)", "quantiser step (second input)",
                                   "directions (third input)"};

// Always returns false, so that a check can record its fault and leave in one statement.
bool failed(CodedRateFault& fault, CodedRateFault::Kind kind, std::size_t index = 0) {
  fault.kind = kind;
  fault.index = index;
  return false;
}

}  // namespace

// Nothing is written to `call` until every check has passed. M * N is multiplied unchecked here,
// so the caller must pass sizes whose product fits, with that many coefficients behind the
// pointer.
bool makeCodedRateCall(const CodedRateSettings& settings, CodedRateCall& call,
                       CodedRateFault& fault) {
  using Kind = CodedRateFault::Kind;
  fault = CodedRateFault{};
  const std::size_t count = settings.M * settings.N;
  std::size_t largestAt = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double c = settings.coefficients[i];
    if (!std::isfinite(c)) {
      return failed(fault, Kind::kNotFinite, i);
    }
    // The quotient by a fixed step grows with |c|, so testing the largest coefficient against the
    // step later covers all of them. The strict comparison keeps the first of equal sizes, which
    // is the entry a fault then names.
    if (std::fabs(c) > std::fabs(settings.coefficients[largestAt])) {
      largestAt = i;
    }
  }
  if (!settings.stepIsScalar) {
    return failed(fault, Kind::kStepForm);
  }
  const double step = settings.step;
  // Written as !(step > 0.0) so that a NaN step, which fails every comparison, is refused too.
  if (!(step > 0.0) || !std::isfinite(step)) {
    return failed(fault, Kind::kStep);
  }
  // c / step must be a number: past the largest double every coefficient would be one symbol.
  if (count > 0 && !std::isfinite(settings.coefficients[largestAt] / step)) {
    // Reached when the quotient overflows: a coefficient of 1e300 with step 1e-10 would need
    // 1e310. failed() sets only the kind and the index, so the value is stored separately.
    fault.value = settings.coefficients[largestAt];
    return failed(fault, Kind::kStepTooSmall, largestAt);
  }
  if (settings.directions != nullptr) {
    if (!settings.directionsReal || settings.directionCount != settings.N) {
      return failed(fault, Kind::kDirections);
    }
    for (std::size_t i = 0; i < settings.N; ++i) {
      // Only NaN is refused. It has no place in a sort order and never equals itself, so the runs
      // of equal symbols could not be counted; infinite directions sort and compare normally.
      if (std::isnan(settings.directions[i])) {
        return failed(fault, Kind::kDirectionNaN, i);
      }
    }
  }
  call.coefficients = settings.coefficients;
  call.M = settings.M;
  call.N = settings.N;
  call.step = step;
  call.directions = settings.directions;
  return true;
}

bool checkCodedRateCall(int nOutputs, int nInputs, const Argument* inputs, CodedRateCall& call,
                        Message& error) {
  // The counts are checked first because the code below reads inputs[0] and inputs[1]
  // unconditionally and names each input from a table of three.
  if (nInputs > 3) {
    error.set("There are at most 3 input parameters allowed!");
    return false;
  }
  if (nInputs < 2) {
    error.set("There are at least 2 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  for (int i = 0; i < nInputs; ++i) {
    if (!checkFullDouble(inputs[i], kNames[i], error) ||
        !checkMatrix(inputs[i], kNames[i], error)) {
      return false;
    }
  }
  const Argument& data = inputs[0];
  if (data.isComplex) {
    error.set("The %s must be real!", kNames[0]);
    return false;
  }
  CodedRateSettings settings;
  settings.coefficients = data.real;
  settings.M = data.rows;
  settings.N = data.cols;
  Message stepError;
  // A bad step is not reported yet: its text waits in stepError, so that a coefficient that is not
  // finite is reported first, in the order makeCodedRateCall keeps.
  settings.stepIsScalar = readRealScalar(inputs[1], kNames[1], settings.step, stepError);
  if (nInputs == 3) {
    const Argument& directions = inputs[2];
    settings.directions = directions.real;
    settings.directionCount = directions.count();
    // Complex directions are passed on as a flag rather than refused here, so their fault also
    // comes after those of the coefficients and the step.
    settings.directionsReal = !directions.isComplex;
  }
  CodedRateFault fault;
  if (makeCodedRateCall(settings, call, fault)) {
    return true;
  }
  using Kind = CodedRateFault::Kind;
  switch (fault.kind) {
    case Kind::kNotFinite:
      // Fault indices are zero-based; the messages count entries from one.
      error.set("The %s must be finite (entry %zu is not)!", kNames[0], fault.index + 1);
      break;
    case Kind::kStepForm:
      error.set("%s", stepError.text());
      break;
    case Kind::kStep:
      error.set("The %s must be finite and > 0!", kNames[1]);
      break;
    case Kind::kStepTooSmall:
      // The limit shown is step times the largest double. This fault needs a step below 1, since
      // dividing by a larger one cannot overflow, so the product itself stays finite.
      error.set("The %s %.4g codes coefficients up to %.4g in size; entry %zu is %.4g!", kNames[1],
                settings.step, settings.step * std::numeric_limits<double>::max(), fault.index + 1,
                fault.value);
      break;
    case Kind::kDirections:
      error.set("The %s must be %zu real values, one a patch!", kNames[2], settings.N);
      break;
    case Kind::kDirectionNaN:
      error.set("The %s hold a NaN at entry %zu!", kNames[2], fault.index + 1);
      break;
    case Kind::kNone:
      break;
  }
  return false;
}

}  // namespace brivel
