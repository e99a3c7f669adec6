// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise_contract.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/paste_contract.hpp"
#include "core/reorder.hpp"
#include "core/truncate.hpp"

namespace brivel {
namespace {

// Turns the raw inputs of a denoising call into a filled DenoiseCall, or stops at the first failed
// check with a message in error. Argument counts come first, then types and shapes, scalars, patch
// geometry, picture values, table columns and the rule, so later checks can rely on earlier ones.
// The call is written only after the last check, so a rejected one leaves it as it was. It keeps
// pointers to the picture and table values, not copies, so those must outlive it.
constexpr const char* kNames[9] = {"picture (first input)",
                                   "Table (second input)",
                                   "step (third input)",
                                   "number of kept coefficients (fourth input)",
                                   "decomposition level (fifth input)",
                                   "rule (sixth input)",
                                   "kept count or threshold (seventh input)",
                                   "number of exempt coefficients (eighth input)",
                                   "patch size (ninth input)"};

// Truncates towards zero, so 2.7 gives 2, and saturates at the largest size_t, because converting
// a double of 2^64 or more is undefined. Negative values must be ruled out before the call.
std::size_t countFrom(double value) {
  constexpr double kAll = 18446744073709549568.0;  // the largest double below 2^64
  return value >= kAll ? std::numeric_limits<std::size_t>::max()
                       : static_cast<std::size_t>(std::trunc(value));
}

}  // namespace

bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error) {
  if (nInputs > 9) {
    error.set("There are at most 9 input parameters allowed!");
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
  // The limit of 9 inputs above keeps i inside kNames.
  for (int i = 0; i < nInputs; ++i) {
    if (!checkFullDouble(inputs[i], kNames[i], error) ||
        !checkMatrix(inputs[i], kNames[i], error)) {
      return false;
    }
  }
  std::size_t step[2] = {0, 0};
  if (!readAxisPair(inputs[2], kNames[2], step, error)) {
    return false;
  }
  double scalars[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // Slots carry the input's own index, so 0 to 2 stay unused. The ninth input is a patch size and
  // goes to readPatchShape instead. Without an eighth input scalars[7] stays 0, which exempts
  // nothing.
  for (int i = 3; i < std::min(nInputs, 8); ++i) {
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
  if (table.cols == 0) {
    error.set("The Table (second input) must have a column!");
    return false;
  }
  PatchShape shape;
  if (!readPatchShape(M, nInputs == 9 ? &inputs[8] : nullptr, kNames[8], kNames[1], step, kNames[2],
                      shape, error)) {
    return false;
  }
  const std::size_t h = shape.height;
  const std::size_t w = shape.width;
  if (picture.rows < h || picture.cols < w) {
    error.set("The picture (first input) is smaller than a patch (%zu-by-%zu)!", h, w);
    return false;
  }
  // Beyond this the squares the directions are scored by (the energy of a patch, M values
  // of at most this size) would overflow. (M is exact in a double, and its root too when M
  // is a square.)
  const double largest =
      std::sqrt(std::numeric_limits<double>::max()) / 2 / std::sqrt(static_cast<double>(M));
  // With M = 64 the limit is the root of the largest double over 16, so 64 squares sum to at most
  // a quarter of that double.
  for (std::size_t i = 0; i < picture.count(); ++i) {
    const double v = picture.real[i];
    // This has to precede the size test, which a NaN would pass because it compares false with
    // everything.
    if (!std::isfinite(v)) {
      // Values lie column by column: with 4 rows, i = 6 is reported as (3, 2).
      error.set("The picture (first input) holds a NaN or an infinite value at (%zu, %zu)!",
                i % picture.rows + 1, i / picture.rows + 1);
      return false;
    }
    if (std::fabs(v) > largest) {
      error.set(
          "The picture (first input) holds a value too large to transform at (%zu, %zu): with "
          "%zu-by-%zu patches every value must be at most %.4g in size!",
          i % picture.rows + 1, i / picture.rows + 1, h, w, largest);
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
  const double rule = scalars[5];
  // Compared as a double without truncation, unlike k and level, so 3.5 is refused rather than
  // taken as 3.
  if (rule != 1.0 && rule != 3.0 && rule != 4.0) {
    error.set(
        "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold) or 4 "
        "(soft threshold)!");
    return false;
  }
  // Tested before any truncation, so a kept count of -0.5 is refused although it would truncate to
  // 0.
  if (scalars[6] < 0.0) {
    error.set(rule == 1.0 ? "The kept count (seventh input) is negative!"
                          : "The threshold (seventh input) is negative!");
    return false;
  }
  if (scalars[7] < 0.0) {
    error.set("The number of exempt coefficients (eighth input) is negative!");
    return false;
  }
  makeGrid(picture.rows, picture.cols, shape, call.grid);
  call.picture = picture.real;
  call.table = table.real;
  call.D = table.cols;
  const int k = truncateToInt(scalars[3]);
  // The sign is tested before the cast, since a negative k would wrap to a huge size and come out
  // as M. With M = 64, -3 gives 0 and 100 gives 64.
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), M);
  call.level = truncateToInt(scalars[4]);
  call.rule.M = M;
  call.rule.rule = rule == 1.0   ? KeepRule::kLargestPerPatch
                   : rule == 3.0 ? KeepRule::kHardThreshold
                                 : KeepRule::kSoftThreshold;
  // The seventh input serves either as a truncated count or as a threshold with its fraction kept;
  // the field that the rule does not use is set to 0.
  call.rule.count = rule == 1.0 ? countFrom(scalars[6]) : 0;
  call.rule.threshold = rule == 1.0 ? 0.0 : scalars[6];
  call.rule.exempt = std::min(countFrom(scalars[7]), M);
  return true;
}

}  // namespace brivel
