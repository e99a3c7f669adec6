// SPDX-License-Identifier: BSD-3-Clause
#include "core/denoise/denoise_contract.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/base/truncate.hpp"
#include "core/denoise/denoise_settings.hpp"
#include "core/grid/paste_contract.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {
namespace {

constexpr int kMostInputs = 12;

constexpr const char* kNames[kMostInputs] = {"picture (first input)",
                                             "Table (second input)",
                                             "step (third input)",
                                             "number of kept coefficients (fourth input)",
                                             "decomposition level (fifth input)",
                                             "rule (sixth input)",
                                             "kept count or threshold (seventh input)",
                                             "number of exempt coefficients (eighth input)",
                                             "patch size (ninth input)",
                                             "guide (tenth input)",
                                             "weighting (eleventh input)",
                                             "progress (twelfth input)"};

constexpr int kValue = 6;
constexpr int kPatchSize = 8;
constexpr int kGuide = 9;
constexpr int kWeighting = 10;
constexpr int kProgress = 11;

bool isEmpty(const Argument* inputs, int nInputs, int at) {
  return at >= nInputs || inputs[at].count() == 0;
}

// Whether every value is finite and at most `bound` in size: one pass without branches, which
// the compiler can vectorise (a NaN fails the comparison).
bool allWithin(const double* values, std::size_t count, double bound) {
  bound = std::min(bound, std::numeric_limits<double>::max());
  bool outside = false;
  for (std::size_t i = 0; i < count; ++i) {
    outside |= !(std::fabs(values[i]) <= bound);
  }
  return !outside;
}

// Every value of a real picture finite and at most `largest` in size.
bool checkPictureValues(const Argument& picture, const char* what, double largest,
                        const PatchShape& shape, const char* when, Message& error) {
  if (allWithin(picture.real, picture.count(), largest)) {
    return true;
  }
  for (std::size_t i = 0; i < picture.count(); ++i) {  // where the first fault is
    const double v = picture.real[i];
    if (!std::isfinite(v)) {
      error.set("The %s holds a NaN or an infinite value at (%zu, %zu)!", what,
                i % picture.rows + 1, i / picture.rows + 1);
      return false;
    }
    if (std::fabs(v) > largest) {
      error.set(
          "The %s holds a value too large to transform at (%zu, %zu): with %zu-by-%zu "
          "patches%s every value must be at most %.4g in size!",
          what, i % picture.rows + 1, i / picture.rows + 1, shape.height, shape.width, when,
          largest);
      return false;
    }
  }
  return true;
}

}  // namespace

bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error) {
  if (nInputs > kMostInputs) {
    error.set("There are at most 12 input parameters allowed!");
    return false;
  }
  if (nInputs < 7) {
    error.set("There are at least 7 input parameters required!");
    return false;
  }
  if (nOutputs > 2) {
    error.set("There are at most 2 output parameters allowed!");
    return false;
  }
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
  // k, level, rule, exempt and the weighting: real scalars. The value: one, or for two
  // stages two.
  double scalars[kMostInputs] = {};
  for (const int i : {3, 4, 5, 7, kWeighting, kProgress}) {
    const bool optional = i >= 7;  // exempt, the weighting and progress may be [] (defaults)
    if (i < nInputs && !(optional && inputs[i].count() == 0) &&
        !readRealScalar(inputs[i], kNames[i], scalars[i], error)) {
      return false;
    }
  }
  namespace code = rule_code;
  const double rule = scalars[5];
  if (rule != code::kLargestPerPatch && rule != code::kHardThreshold &&
      rule != code::kSoftThreshold && rule != code::kWiener && rule != code::kTwoStages) {
    error.set(
        "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold), 4 "
        "(soft threshold), 5 (Wiener shrinkage by the guide) or 6 (two stages)!");
    return false;
  }
  const Argument& valueArgument = inputs[kValue];
  const std::size_t values = rule == code::kTwoStages ? 2 : 1;
  if (valueArgument.isComplex || valueArgument.count() != values) {
    error.set(rule == code::kTwoStages
                  ? "The value (seventh input) of two stages (rule 6) must be "
                    "[threshold sigma]: the first stage's hard threshold and the noise "
                    "sigma of the second's Wiener shrinkage!"
                  : "The kept count or threshold (seventh input) must be a real scalar!");
    return false;
  }
  const double value = valueArgument.real[0];
  const double sigma = values == 2 ? valueArgument.real[1] : value;
  if (std::isnan(value) || std::isnan(sigma)) {
    error.set("The kept count or threshold (seventh input) is NaN!");
    return false;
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
  if (!readPatchShape(M, isEmpty(inputs, nInputs, kPatchSize) ? nullptr : &inputs[kPatchSize],
                      kNames[kPatchSize], kNames[1], step, kNames[2], shape, error)) {
    return false;
  }
  if (picture.rows < shape.height || picture.cols < shape.width) {
    error.set("The picture (first input) is smaller than a patch (%zu-by-%zu)!", shape.height,
              shape.width);
    return false;
  }
  const bool guided = !isEmpty(inputs, nInputs, kGuide);
  if (rule == code::kWiener && !guided) {
    error.set("Wiener shrinkage (rule 5) needs a guide (tenth input)!");
    return false;
  }
  if (rule == code::kTwoStages && guided) {
    error.set("Two stages (rule 6) make their own guide: the guide (tenth input) must be empty!");
    return false;
  }
  const Argument& guide = inputs[kGuide];
  if (guided && (guide.isComplex || guide.rows != picture.rows || guide.cols != picture.cols)) {
    error.set(
        "The guide (tenth input) must be empty or a real %zu-by-%zu picture, as the "
        "picture is!",
        picture.rows, picture.cols);
    return false;
  }
  // Beyond this the squares the directions are scored by (the energy of a patch, M values
  // of at most this size) would overflow. (M is exact in a double, and its root too when M
  // is a square.) Two stages pick on the first's picture, whose values can reach sqrt(M)
  // times the largest of the picture: there the bound is M times smaller than sqrt(M) times.
  const double root = std::sqrt(static_cast<double>(M));
  const double largest = std::sqrt(std::numeric_limits<double>::max()) / 2 / root;
  const double firstStage = rule == code::kTwoStages ? largest / root : largest;
  if (!checkPictureValues(picture, kNames[0], firstStage, shape,
                          rule == code::kTwoStages ? " in two stages" : "", error) ||
      (guided && !checkPictureValues(guide, kNames[kGuide], largest, shape, "", error))) {
    return false;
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
  if (value < 0.0 || sigma < 0.0) {
    error.set(rule == code::kLargestPerPatch ? "The kept count (seventh input) is negative!"
              : rule == code::kWiener        ? "The noise sigma (seventh input) is negative!"
              : value < 0.0                  ? "The threshold (seventh input) is negative!"
                                             : "The noise sigma (seventh input) is negative!");
    return false;
  }
  if (scalars[7] < 0.0) {
    error.set("The number of exempt coefficients (eighth input) is negative!");
    return false;
  }
  if (scalars[kWeighting] != 0.0 && scalars[kWeighting] != 1.0) {
    error.set("The weighting (eleventh input) must be 0 (plain means) or 1 (a weight a patch)!");
    return false;
  }
  if (scalars[kProgress] != 0.0 && scalars[kProgress] != 1.0) {
    error.set("The progress (twelfth input) must be 0 (silent) or 1 (printed)!");
    return false;
  }
  makeGrid(picture.rows, picture.cols, shape, call.grid);
  call.picture = picture.real;
  call.guide = guided ? guide.real : nullptr;
  call.table = table.real;
  call.D = table.cols;
  const int k = truncateToInt(scalars[3]);
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), M);
  call.level = truncateToInt(scalars[4]);
  call.rule.M = M;
  call.rule.rule = rule == code::kLargestPerPatch ? KeepRule::kLargestPerPatch
                   : rule == code::kSoftThreshold ? KeepRule::kSoftThreshold
                   : rule == code::kWiener        ? KeepRule::kWiener
                                           : KeepRule::kHardThreshold;  // 3, and 6's first stage
  call.rule.count = rule == code::kLargestPerPatch ? countFrom(value) : 0;
  call.rule.threshold = rule == code::kLargestPerPatch ? 0.0 : value;
  call.rule.exempt = std::min(countFrom(scalars[7]), M);
  call.weighted = scalars[kWeighting] == 1.0;
  call.twoStages = rule == code::kTwoStages;
  call.sigma = rule == code::kTwoStages ? sigma : 0.0;
  call.progressAsked = scalars[kProgress] == 1.0;
  return true;
}

}  // namespace brivel
