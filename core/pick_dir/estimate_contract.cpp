// SPDX-License-Identifier: BSD-3-Clause
#include "core/pick_dir/estimate_contract.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/truncate.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {

namespace {

// The checks of the four inputs the two estimators share, after the counts.
bool checkEstimatorInputs(const Argument* inputs, PickDirCall& call, Message& error);

}  // namespace

bool checkPickDirCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                      Message& error) {
  if (nInputs > 4) {
    error.set("There are at most 4 input parameters allowed!");
    return false;
  }
  if (nInputs < 4) {
    error.set("There are at least 4 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There are at most 1 output parameters allowed!");
    return false;
  }
  if (nOutputs < 1) {
    error.set("There are at most 1 output parameters required!");
    return false;
  }
  return checkEstimatorInputs(inputs, call, error);
}

bool checkPickDirRatedCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                           Message& error) {
  if (nInputs > 6) {
    error.set("There are at most 6 input parameters allowed!");
    return false;
  }
  if (nInputs < 4) {
    error.set("There are at least 4 input parameters required!");
    return false;
  }
  if (nOutputs > 2) {
    error.set("There are at most 2 output parameters allowed!");
    return false;
  }
  if (!checkEstimatorInputs(inputs, call, error)) {
    return false;
  }
  if (nInputs > 4) {
    const char* const name = "rate weight lambda (fifth input)";
    if (!checkFullDouble(inputs[4], name, error) ||
        !readRealScalar(inputs[4], name, call.lambda, error)) {
      return false;
    }
    if (!(call.lambda >= 0.0) || !std::isfinite(call.lambda)) {
      error.set("The %s must be finite and >= 0!", name);
      return false;
    }
  }
  if (nInputs > 5 && inputs[5].count() > 0) {
    const Argument& bits = inputs[5];
    const char* const name = "direction bits (sixth input)";
    if (!checkFullDouble(bits, name, error)) {
      return false;
    }
    if (bits.isComplex || bits.count() != call.D) {
      error.set("The %s must be %zu real values, one a table column!", name, call.D);
      return false;
    }
    for (std::size_t d = 0; d < call.D; ++d) {
      if (!(bits.real[d] >= 0.0) || !std::isfinite(bits.real[d])) {
        error.set("The %s must be finite and >= 0 (entry %zu is not)!", name, d + 1);
        return false;
      }
    }
    call.bits = bits.real;
  }
  return true;
}

namespace {

bool checkEstimatorInputs(const Argument* inputs, PickDirCall& call, Message& error) {
  const Argument& patches = inputs[0];
  const Argument& table = inputs[1];
  const Argument& kept = inputs[2];
  const Argument& level = inputs[3];
  if (table.rows != patches.rows) {
    error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
    return false;
  }

  const char* const keptName = "number of kept coefficients (third input)";
  const char* const levelName = "decomposition level (fourth input)";
  double keptValue = 0.0;
  double levelValue = 0.0;
  if (!checkFullDouble(patches, "patches (first input)", error) ||
      !checkFullDouble(table, "Table (second input)", error) ||
      !checkFullDouble(kept, keptName, error) || !checkFullDouble(level, levelName, error) ||
      !readScalar(kept, keptName, keptValue, error) ||
      !readScalar(level, levelName, levelValue, error) ||
      !checkTableEntries(table.real, patches.rows, table.cols, error)) {
    return false;
  }

  call.M = patches.rows;
  call.N = patches.cols;
  call.patches = patches.real;
  call.table = table.real;
  call.D = table.cols;
  const int k = truncateToInt(keptValue);
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), call.M);
  call.level = truncateToInt(levelValue);
  return true;
}

}  // namespace

}  // namespace brivel
