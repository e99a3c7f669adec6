// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/coded_rate_contract.hpp"

#include <cmath>
#include <limits>

namespace brivel {

bool checkCodedRateCall(int nOutputs, int nInputs, const Argument* inputs, CodedRateCall& call,
                        Message& error) {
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
  const char* const names[3] = {"coefficients (first input)", "quantiser step (second input)",
                                "directions (third input)"};
  for (int i = 0; i < nInputs; ++i) {
    if (!checkFullDouble(inputs[i], names[i], error) || !checkMatrix(inputs[i], names[i], error)) {
      return false;
    }
  }
  const Argument& data = inputs[0];
  if (data.isComplex) {
    error.set("The %s must be real!", names[0]);
    return false;
  }
  std::size_t largestAt = 0;
  for (std::size_t i = 0; i < data.count(); ++i) {
    if (!std::isfinite(data.real[i])) {
      error.set("The %s must be finite (entry %zu is not)!", names[0], i + 1);
      return false;
    }
    if (std::fabs(data.real[i]) > std::fabs(data.real[largestAt])) {
      largestAt = i;
    }
  }
  double step = 0.0;
  if (!readRealScalar(inputs[1], names[1], step, error)) {
    return false;
  }
  if (!(step > 0.0) || !std::isfinite(step)) {
    error.set("The %s must be finite and > 0!", names[1]);
    return false;
  }
  // c / step must be a number: past the largest double every coefficient would be one symbol.
  if (data.count() > 0 && !std::isfinite(data.real[largestAt] / step)) {
    error.set("The %s %.4g codes coefficients up to %.4g in size; entry %zu is %.4g!", names[1],
              step, step * std::numeric_limits<double>::max(), largestAt + 1, data.real[largestAt]);
    return false;
  }
  call.coefficients = data.real;
  call.M = data.rows;
  call.N = data.cols;
  call.step = step;
  call.directions = nullptr;
  if (nInputs == 3) {
    const Argument& directions = inputs[2];
    if (directions.isComplex || directions.count() != call.N) {
      error.set("The %s must be %zu real values, one a patch!", names[2], call.N);
      return false;
    }
    for (std::size_t i = 0; i < call.N; ++i) {
      if (std::isnan(directions.real[i])) {
        error.set("The %s hold a NaN at entry %zu!", names[2], i + 1);
        return false;
      }
    }
    call.directions = directions.real;
  }
  return true;
}

}  // namespace brivel
