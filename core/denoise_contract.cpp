// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise_contract.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "core/paste_contract.hpp"
#include "core/reorder.hpp"
#include "core/truncate.hpp"

namespace brivel {
namespace {

constexpr const char* kNames[8] = {"picture (first input)",
                                   "Table (second input)",
                                   "step (third input)",
                                   "number of kept coefficients (fourth input)",
                                   "decomposition level (fifth input)",
                                   "rule (sixth input)",
                                   "kept count or threshold (seventh input)",
                                   "number of exempt coefficients (eighth input)"};

std::size_t countFrom(double value) {
  constexpr double kAll = 18446744073709549568.0;  // the largest double below 2^64
  return value >= kAll ? std::numeric_limits<std::size_t>::max()
                       : static_cast<std::size_t>(std::trunc(value));
}

}  // namespace

bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error) {
  if (nInputs > 8) {
    error.set("There are at most 8 input parameters allowed!");
    return false;
  }
  if (nInputs < 7) {
    error.set("There are at least 7 input parameters required!");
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
  double scalars[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 2; i < nInputs; ++i) {
    if (!readRealScalar(inputs[i], kNames[i], scalars[i], error)) {
      return false;
    }
  }
  const Argument& picture = inputs[0];
  const Argument& table = inputs[1];
  if (picture.isComplex) {
    error.set("The picture (first input) must be real!");
    return false;
  }
  if (table.isComplex) {
    error.set("The Table (second input) must be real!");
    return false;
  }
  const std::size_t M = table.rows;
  const std::size_t n = patchSide(M);
  if (n == 0 || table.cols == 0) {
    error.set("The Table (second input) must have n^2 rows (n-by-n patches) and a column!");
    return false;
  }
  if (picture.rows < n || picture.cols < n) {
    error.set("The picture (first input) is smaller than a patch (%zu-by-%zu)!", n, n);
    return false;
  }
  // Beyond this the squares the directions are scored by (the energy of a patch, n^2 values
  // of at most this size) would overflow.
  const double largest = std::sqrt(std::numeric_limits<double>::max()) / 2 / static_cast<double>(n);
  for (std::size_t i = 0; i < picture.count(); ++i) {
    const double v = picture.real[i];
    if (!std::isfinite(v)) {
      error.set("The picture (first input) holds a NaN or an infinite value at (%zu, %zu)!",
                i % picture.rows + 1, i / picture.rows + 1);
      return false;
    }
    if (std::fabs(v) > largest) {
      error.set(
          "The picture (first input) holds a value too large to transform at (%zu, %zu): with "
          "%zu-by-%zu patches every value must be at most %.4g in size!",
          i % picture.rows + 1, i / picture.rows + 1, n, n, largest);
      return false;
    }
  }
  if (!checkTableEntries(table.real, M, table.cols, error)) {
    return false;
  }
  std::vector<std::size_t> indices(M);
  std::vector<unsigned char> seen(M);
  for (std::size_t d = 0; d < table.cols; ++d) {
    tableToIndices(table.real + d * M, M, indices.data());
    if (!isPermutation(indices.data(), M, seen.data())) {
      error.set("Column %zu of the Table is not a permutation of the pixels 1 to %zu!", d + 1, M);
      return false;
    }
  }
  const double step = scalars[2];
  if (step != std::trunc(step) || step < 1 || step > static_cast<double>(n)) {
    error.set("The step (third input) must be a whole number from 1 to %zu!", n);
    return false;
  }
  const double rule = scalars[5];
  if (rule != 1.0 && rule != 3.0 && rule != 4.0) {
    error.set(
        "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold) or 4 "
        "(soft threshold)!");
    return false;
  }
  if (scalars[6] < 0.0) {
    error.set(rule == 1.0 ? "The kept count (seventh input) is negative!"
                          : "The threshold (seventh input) is negative!");
    return false;
  }
  if (scalars[7] < 0.0) {
    error.set("The number of exempt coefficients (eighth input) is negative!");
    return false;
  }
  makeGrid(picture.rows, picture.cols, n, static_cast<std::size_t>(step), call.grid);
  call.picture = picture.real;
  call.table = table.real;
  call.D = table.cols;
  const int k = truncateToInt(scalars[3]);
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), M);
  call.level = truncateToInt(scalars[4]);
  call.rule.M = M;
  call.rule.rule = rule == 1.0   ? KeepRule::kLargestPerPatch
                   : rule == 3.0 ? KeepRule::kHardThreshold
                                 : KeepRule::kSoftThreshold;
  call.rule.count = rule == 1.0 ? countFrom(scalars[6]) : 0;
  call.rule.threshold = rule == 1.0 ? 0.0 : scalars[6];
  call.rule.exempt = std::min(countFrom(scalars[7]), M);
  return true;
}

}  // namespace brivel
