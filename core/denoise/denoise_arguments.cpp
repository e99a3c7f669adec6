// SPDX-License-Identifier: BSD-3-Clause
// Brivel_Denoise_Picture's inputs read into a denoising call's settings, every fault in the
// module's words.
#include <cmath>

#include "core/base/truncate.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/denoise/denoise_settings.hpp"
#include "core/grid/paste_contract.hpp"

namespace brivel {
namespace {

// Sizes both the name table and the scalar buffer of checkDenoiseCall. The message about too many
// inputs spells the number out in its own text, so a further input means changing both.
constexpr int kMostInputs = 14;

// Indexed by an input's zero-based position, so the order is the call's argument order. Many
// messages in describe write the same ordinals out by hand and have to follow if an input moves.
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
                                             "progress (twelfth input)",
                                             "candidates (thirteenth input)",
                                             "choice (fourteenth input)"};

// Zero-based positions, one less than the ordinals users read: 6 is the seventh input.
constexpr int kValue = 6;
constexpr int kPatchSize = 8;
constexpr int kGuide = 9;
constexpr int kWeighting = 10;
constexpr int kProgress = 11;
constexpr int kCandidatesInput = 12;
constexpr int kChoiceInput = 13;

// An input left off the end and one passed as [] count alike, so a caller can skip an option to
// reach a later one. The position is tested first because `inputs` holds just nInputs entries.
bool isEmpty(const Argument* inputs, int nInputs, int at) {
  return at >= nInputs || inputs[at].count() == 0;
}

// Whether every value is finite and at most `bound` in size: one pass without branches, which
// the compiler can vectorise (a NaN fails the comparison).

// The module's words for a fault of its settings.
void describe(const DenoiseFault& fault, const DenoiseSettings& settings, Message& error) {
  using Kind = DenoiseFault::Kind;
  namespace code = rule_code;
  const char* const picture = fault.inGuide ? kNames[kGuide] : kNames[0];
  // Several cases print sizes from `settings` (M, the patch, the picture's height and width), so
  // those must be filled in before such a fault is described. The calls made earlier in
  // checkDenoiseCall pass kinds whose words use none of them.
  switch (fault.kind) {
    case Kind::kRule:
      error.set(
          "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold), 4 "
          "(soft threshold), 5 (Wiener shrinkage by the guide) or 6 (two stages)!");
      return;
    case Kind::kValueNaN:
      error.set("The kept count or threshold (seventh input) is NaN!");
      return;
    case Kind::kPatchValues:
      error.set("The patch size (ninth input) must give the Table's %zu rows!", settings.M);
      return;
    case Kind::kSmallerThanPatch:
      error.set("The picture (first input) is smaller than a patch (%zu-by-%zu)!",
                settings.options.patch.height, settings.options.patch.width);
      return;
    case Kind::kWienerWithoutGuide:
      error.set("Wiener shrinkage (rule 5) needs a guide (tenth input)!");
      return;
    case Kind::kTwoStagesWithGuide:
      error.set("Two stages (rule 6) make their own guide: the guide (tenth input) must be empty!");
      return;
    case Kind::kGuideShape:
      error.set(
          "The guide (tenth input) must be empty or a real %zu-by-%zu picture, as the "
          "picture is!",
          settings.height, settings.width);
      return;
    case Kind::kPictureNotFinite:
      // Faults carry zero-based positions and users count from one: row 0, column 4 is reported as
      // (1, 5).
      error.set("The %s holds a NaN or an infinite value at (%zu, %zu)!", picture, fault.row + 1,
                fault.column + 1);
      return;
    case Kind::kPictureTooLarge:
      error.set(
          "The %s holds a value too large to transform at (%zu, %zu): with %zu-by-%zu "
          "patches%s every value must be at most %.4g in size!",
          picture, fault.row + 1, fault.column + 1, settings.options.patch.height,
          settings.options.patch.width, fault.twoStages ? " in two stages" : "", fault.bound);
      return;
    case Kind::kTableEntry:
      error.set("Entry (%zu, %zu) of the Table is not a pixel number from 1 to %zu!", fault.row + 1,
                fault.column + 1, settings.M);
      return;
    case Kind::kTableNotPermutation:
      error.set("Column %zu of the Table is not a permutation of the pixels 1 to %zu!",
                fault.column + 1, settings.M);
      return;
    case Kind::kNegativeValue:
      // The seventh input means a count, a noise sigma or a threshold depending on the rule, so
      // the rule picks the noun. Two stages fall to the last branch, since their first value is a
      // threshold.
      error.set(settings.options.rule == code::kLargestPerPatch
                    ? "The kept count (seventh input) is negative!"
                : settings.options.rule == code::kWiener
                    ? "The noise sigma (seventh input) is negative!"
                    : "The threshold (seventh input) is negative!");
      return;
    case Kind::kNegativeSigma:
      error.set("The noise sigma (seventh input) is negative!");
      return;
    case Kind::kNegativeExempt:
      error.set("The number of exempt coefficients (eighth input) is negative!");
      return;
    case Kind::kWeighting:
      error.set("The weighting (eleventh input) must be 0 (plain means) or 1 (a weight a patch)!");
      return;
    case Kind::kProgress:
      error.set("The progress (twelfth input) must be 0 (silent) or 1 (printed)!");
      return;
    case Kind::kCandidates: {
      // The allowed codes are put into words by a helper, because the first stage has a list of
      // its own; firstStage selects both that list and the sentence around it.
      Message words;
      describeDenoiseCandidates(fault.firstStage, words);
      error.set(fault.firstStage ? "The first stage's candidates (thirteenth input) must be %s!"
                                 : "The candidates (thirteenth input) must be %s!",
                words.text());
      return;
    }
    case Kind::kChoice:
      error.set(
          "The choice (fourteenth input) must be 0 (Pick_Dir's) or 1 (the least expected "
          "error)!");
      return;
    case Kind::kChoiceWithoutWiener:
      error.set(
          "The choice by the least expected error (fourteenth input) needs Wiener shrinkage "
          "(rule 5 or 6)!");
      return;
    case Kind::kDctWithoutLeastError: {
      // The code is resolved again just to name the whole-block transform in the message. The
      // label is read through wholeBlock without a test, so this fault may be raised only for a
      // code that has such a transform.
      DenoiseCandidates candidates;
      denoiseCandidatesOf(settings.options.candidates, true, candidates);
      error.set(
          "The directions and the %s (candidates %g, thirteenth input) need the choice by the "
          "least expected error (choice 1, fourteenth input)!",
          candidates.wholeBlock->label, settings.options.candidates);
      return;
    }
    // Leaves `error` untouched, so a caller that fails must have set a real kind.
    case Kind::kNone:
      return;
  }
}

}  // namespace

// Stops at the first fault, with its words in `error` and false returned. Counts and types are
// checked before any value is read, and `call` is handed on to be filled only in the last step, so
// a refusal before that leaves it as it came.
bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error) {
  if (nInputs > kMostInputs) {
    error.set("There are at most 14 input parameters allowed!");
    return false;
  }
  // Later code reads inputs 0 to 6 without asking whether they exist; this test is what allows it.
  if (nInputs < 7) {
    error.set("There are at least 7 input parameters required!");
    return false;
  }
  if (nOutputs > 2) {
    error.set("There are at most 2 output parameters allowed!");
    return false;
  }
  // Runs over the inputs actually given, including optional ones passed as [], so an empty input
  // of the wrong type is still refused.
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
  // Position 6 is left out because it may hold two values, and 8, 9 and 12 because they are a
  // size, a picture and a possible pair. A skipped option keeps the buffer's 0: no exempt
  // coefficients, plain means, silent, Pick_Dir's choice.
  for (const int i : {3, 4, 5, 7, kWeighting, kProgress, kChoiceInput}) {
    const bool optional = i >= 7;  // exempt and what follows may be [] (defaults)
    if (i < nInputs && !(optional && inputs[i].count() == 0) &&
        !readRealScalar(inputs[i], kNames[i], scalars[i], error)) {
      return false;
    }
  }
  DenoiseSettings settings;
  settings.options.rule = scalars[5];
  DenoiseFault fault;
  const bool twoStages = settings.options.rule == rule_code::kTwoStages;
  // The rule first: it says how many values the seventh input holds.
  if (settings.options.rule != rule_code::kLargestPerPatch &&
      settings.options.rule != rule_code::kHardThreshold &&
      settings.options.rule != rule_code::kSoftThreshold &&
      settings.options.rule != rule_code::kWiener && !twoStages) {
    // Goes through describe so that the wording for a bad rule stays in one place. The comparison
    // is exact, so 3.5 is refused rather than rounded.
    fault.kind = DenoiseFault::Kind::kRule;
    describe(fault, settings, error);
    return false;
  }
  const Argument& valueArgument = inputs[kValue];
  const std::size_t values = twoStages ? 2 : 1;
  // The count is settled before real[0] or real[1] is read, which also turns away an empty input.
  if (valueArgument.isComplex || valueArgument.count() != values) {
    error.set(twoStages ? "The value (seventh input) of two stages (rule 6) must be "
                          "[threshold sigma]: the first stage's hard threshold and the noise "
                          "sigma of the second's Wiener shrinkage!"
                        : "The kept count or threshold (seventh input) must be a real scalar!");
    return false;
  }
  const double value = valueArgument.real[0];
  // One input feeds two settings. Rule 3 with 60 gives threshold 60 and sigma 0; rule 5 with 20
  // gives threshold 0 and sigma 20; rule 6 with [60 20] gives threshold 60 and sigma 20.
  settings.options.threshold = settings.options.rule == rule_code::kWiener ? 0.0 : value;
  settings.options.sigma = values == 2                                   ? valueArgument.real[1]
                           : settings.options.rule == rule_code::kWiener ? value
                                                                         : 0.0;
  // Tests `value` itself and not the stored threshold, which under rule 5 is 0 and would hide a
  // NaN. The second value is tested only when there is one.
  if (std::isnan(value) || (values == 2 && std::isnan(settings.options.sigma))) {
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
  if (table.cols == 0) {
    error.set("The Table (second input) must have a column!");
    return false;
  }
  // A null patch size leaves the shape to be worked out from the Table's row count. The step must
  // already have been read, as it is passed along here.
  if (!readPatchShape(
          table.rows, isEmpty(inputs, nInputs, kPatchSize) ? nullptr : &inputs[kPatchSize],
          kNames[kPatchSize], kNames[1], step, kNames[2], settings.options.patch, error)) {
    return false;
  }
  // Only pointers are taken, so the arguments' arrays must stay alive for as long as these
  // settings are used.
  settings.picture = picture.real;
  settings.height = picture.rows;
  settings.width = picture.cols;
  settings.table = table.real;
  settings.M = table.rows;
  settings.D = table.cols;
  // Size and realness are recorded here without judgement, so that a complex guide and one of the
  // wrong shape can share a single message. Without a guide these fields keep their defaults.
  if (!isEmpty(inputs, nInputs, kGuide)) {
    const Argument& guide = inputs[kGuide];
    settings.guide = guide.real;
    settings.guideHeight = guide.rows;
    settings.guideWidth = guide.cols;
    settings.guideReal = !guide.isComplex;
  }
  settings.options.k = scalars[3];
  settings.options.level = scalars[4];
  settings.options.exempt = scalars[7];
  // Both switches must be exactly 0 or 1. Without this test the comparisons with 1.0 below would
  // quietly read 2, 0.5 or NaN as off.
  for (const int i : {kWeighting, kProgress}) {
    if (scalars[i] != 0.0 && scalars[i] != 1.0) {
      fault.kind = i == kWeighting ? DenoiseFault::Kind::kWeighting : DenoiseFault::Kind::kProgress;
      describe(fault, settings, error);
      return false;
    }
  }
  settings.options.weighted = scalars[kWeighting] == 1.0;
  settings.options.progress = scalars[kProgress] == 1.0;
  settings.options.choice = scalars[kChoiceInput];
  if (!isEmpty(inputs, nInputs, kCandidatesInput)) {
    // One code (for two stages the second's, the first's then 0), or [first second].
    const Argument& candidates = inputs[kCandidatesInput];
    // Only the upper limit needs testing: isEmpty has ruled out a count of 0, which also keeps
    // count() - 1 below from wrapping around.
    if (candidates.isComplex || candidates.count() > (twoStages ? 2u : 1u)) {
      error.set(twoStages ? "The candidates (thirteenth input) of two stages must be one code "
                            "(the second stage's) or [first second]!"
                          : "The candidates (thirteenth input) must be a real scalar!");
      return false;
    }
    // The last value belongs to the second stage, or to the only one. With [1 2] candidates is 2
    // and firstCandidates 1; with a lone 2 they are 2 and 0.
    settings.options.candidates = candidates.real[candidates.count() - 1];
    settings.options.firstCandidates = candidates.count() == 2 ? candidates.real[0] : 0.0;
  }
  // The remaining faults come back as a kind with its position or bound, not as text, and describe
  // puts them into this module's words with the settings gathered above.
  if (!makeDenoiseCall(settings, call, fault)) {
    describe(fault, settings, error);
    return false;
  }
  return true;
}

}  // namespace brivel
