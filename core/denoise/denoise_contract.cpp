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

// Whether every value is finite and at most `bound` in size: one pass without branches, which
// the compiler can vectorise (a NaN fails the comparison).
bool allWithin(const double* values, std::size_t count, double bound) {
  // With an infinite bound an infinite value would pass the comparison below. The largest finite
  // double as the cap keeps infinities out whatever the caller passes.
  bound = std::min(bound, std::numeric_limits<double>::max());
  bool outside = false;
  for (std::size_t i = 0; i < count; ++i) {
    // The comparison is negated on purpose: fabs(v) > bound is false for a NaN, which would then
    // slip through.
    outside |= !(std::fabs(values[i]) <= bound);
  }
  return !outside;
}

// The first value of a picture not finite or beyond `largest` in size, as a fault at its
// (row, column); false when there is none. Its index i counts down the columns (column-major)
// or along the rows (row-major).
bool pictureFault(const double* values, std::size_t height, std::size_t width, bool rowMajor,
                  double largest, DenoiseFault& fault) {
  const std::size_t count = height * width;
  // A good picture costs only this quick pass. The slower search for the position runs just when
  // some value is known to fail.
  if (allWithin(values, count, largest)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {  // where the first fault is
    const double v = values[i];
    if (std::isfinite(v) && std::fabs(v) <= largest) {
      continue;
    }
    // A NaN or an infinity is reported as not finite, so "too large" is left for finite values
    // beyond the bound.
    fault.kind = std::isfinite(v) ? DenoiseFault::Kind::kPictureTooLarge
                                  : DenoiseFault::Kind::kPictureNotFinite;
    // With height 4 and width 5, index 7 is row 3, column 1 when stored by columns (7 % 4, 7 / 4),
    // but row 1, column 2 when stored by rows (7 / 5, 7 % 5).
    fault.row = rowMajor ? i / width : i % height;
    fault.column = rowMajor ? i % width : i / height;
    fault.bound = largest;
    return true;
  }
  return false;
}

// Returns false so that a check can set the kind and leave in one statement. It touches no other
// field: the row, column or stage of a fault is set separately by the caller.
bool failed(DenoiseFault& fault, DenoiseFault::Kind kind) {
  fault.kind = kind;
  return false;
}

}  // namespace

bool makeDenoiseCall(const DenoiseSettings& settings, DenoiseCall& call, DenoiseFault& fault) {
  using Kind = DenoiseFault::Kind;
  namespace code = rule_code;
  fault = DenoiseFault{};
  const double rule = settings.options.rule;
  const bool twoStages = rule == code::kTwoStages;
  if (rule != code::kLargestPerPatch && rule != code::kHardThreshold &&
      rule != code::kSoftThreshold && rule != code::kWiener && !twoStages) {
    return failed(fault, Kind::kRule);
  }
  // What the rule keeps by: the kept count or threshold, or a Wiener stage's sigma; and the
  // noise of two stages' second.
  const double value = rule == code::kWiener ? settings.options.sigma : settings.options.threshold;
  const double sigma = twoStages ? settings.options.sigma : value;
  if (std::isnan(value) || std::isnan(sigma)) {
    return failed(fault, Kind::kValueNaN);
  }
  const std::size_t M = settings.M;
  const PatchShape& shape = settings.options.patch;
  if (shape.values() != M || M == 0 || settings.D == 0) {
    return failed(fault, Kind::kPatchValues);
  }
  if (settings.height < shape.height || settings.width < shape.width) {
    return failed(fault, Kind::kSmallerThanPatch);
  }
  const bool guided = settings.guide != nullptr;
  if (rule == code::kWiener && !guided) {
    return failed(fault, Kind::kWienerWithoutGuide);
  }
  if (twoStages && guided) {
    return failed(fault, Kind::kTwoStagesWithGuide);
  }
  if (guided && (!settings.guideReal || settings.guideHeight != settings.height ||
                 settings.guideWidth != settings.width)) {
    return failed(fault, Kind::kGuideShape);
  }
  // Beyond this the squares the directions are scored by (the energy of a patch, M values
  // of at most this size) would overflow. (M is exact in a double, and its root too when M
  // is a square.) Two stages pick on the first's picture, whose values can reach sqrt(M)
  // times the largest of the picture: there the bound is M times smaller than sqrt(M) times.
  const double root = std::sqrt(static_cast<double>(M));
  const double largest = std::sqrt(std::numeric_limits<double>::max()) / 2 / root;
  if (pictureFault(settings.picture, settings.height, settings.width, settings.rowMajor,
                   twoStages ? largest / root : largest, fault)) {
    fault.twoStages = twoStages;
    return false;
  }
  if (guided && pictureFault(settings.guide, settings.height, settings.width, settings.rowMajor,
                             largest, fault)) {
    fault.inGuide = true;
    return false;
  }
  const std::size_t bad = firstBadTableEntry(settings.table, M, settings.D);
  if (bad < M * settings.D) {
    fault.row = bad % M;
    fault.column = bad / M;
    return failed(fault, Kind::kTableEntry);
  }
  std::vector<std::size_t> indices(M);
  std::vector<unsigned char> seen(M);
  for (std::size_t d = 0; d < settings.D; ++d) {
    tableToIndices(settings.table + d * M, M, indices.data());
    if (!isPermutation(indices.data(), M, seen.data())) {
      fault.column = d;
      return failed(fault, Kind::kTableNotPermutation);
    }
  }
  if (value < 0.0) {
    return failed(fault, Kind::kNegativeValue);
  }
  if (sigma < 0.0) {
    return failed(fault, Kind::kNegativeSigma);
  }
  if (settings.options.exempt < 0.0 || std::isnan(settings.options.exempt)) {
    return failed(fault, Kind::kNegativeExempt);
  }
  DenoiseCandidates candidates;
  DenoiseCandidates firstCandidates;
  if (!denoiseCandidatesOf(settings.options.candidates, true, candidates)) {
    return failed(fault, Kind::kCandidates);
  }
  if (twoStages && !denoiseCandidatesOf(settings.options.firstCandidates, false, firstCandidates)) {
    fault.firstStage = true;
    return failed(fault, Kind::kCandidates);
  }
  if (settings.options.choice != denoise_choice::kPickDir &&
      settings.options.choice != denoise_choice::kLeastError) {
    return failed(fault, Kind::kChoice);
  }
  const bool leastError = settings.options.choice == denoise_choice::kLeastError;
  if (leastError && rule != code::kWiener && !twoStages) {
    return failed(fault, Kind::kChoiceWithoutWiener);
  }
  if (candidates.directions && candidates.wholeBlock != nullptr && !leastError) {
    return failed(fault, Kind::kDctWithoutLeastError);
  }
  makeGrid(settings.height, settings.width, shape, call.grid);
  call.picture = settings.picture;
  call.guide = settings.guide;
  call.table = settings.table;
  call.D = settings.D;
  const int k = truncateToInt(settings.options.k);
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), M);
  call.level = truncateToInt(settings.options.level);
  call.rule.M = M;
  call.rule.rule = rule == code::kLargestPerPatch ? KeepRule::kLargestPerPatch
                   : rule == code::kSoftThreshold ? KeepRule::kSoftThreshold
                   : rule == code::kWiener        ? KeepRule::kWiener
                                                  : KeepRule::kHardThreshold;  // and 6's first
  call.rule.count = rule == code::kLargestPerPatch ? countFrom(value) : 0;
  call.rule.threshold = rule == code::kLargestPerPatch ? 0.0 : value;
  call.rule.exempt = std::min(countFrom(settings.options.exempt), M);
  call.weighted = settings.options.weighted;
  call.twoStages = twoStages;
  call.sigma = twoStages ? sigma : 0.0;
  call.progressAsked = settings.options.progress;
  call.rowMajor = settings.rowMajor;
  call.candidates = candidates;
  call.firstCandidates = twoStages ? firstCandidates : DenoiseCandidates{};
  call.leastError = leastError;
  return true;
}

}  // namespace brivel
