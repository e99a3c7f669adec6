// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the denoising module:
//   out = Brivel_Denoise_Picture(picture, table, step, k, level, rule, value, exempt,
//                                patchSize, guide, weighting, progress)
// picture: a real H-by-W picture without NaN or Inf. table: an M-by-D direction table for
// h-by-w patches (M = h * w), every column a permutation of the pixels. step: patches start
// every `step` pixels, one step or [down, across], 1 .. h down and 1 .. w across. k, level:
// Pick_Dir's kept count and the Haar level (truncated as Pick_Dir truncates them). rule and
// value: Brivel_Keep's per-patch rules 1 (the value largest), 3 (hard) or 4 (soft threshold
// at value), 5 (Wiener shrinkage with noise sigma value, by the guide's coefficients), or 6:
// two stages, value = [threshold sigma], a hard threshold at `threshold`, then Wiener
// shrinkage with `sigma` guided by the first stage's picture. The optional inputs may be
// left out from the end or given as []: exempt (default 0): the leading coefficients of
// every patch that the rule leaves as they are; patchSize: [h, w] or n (default: square,
// n = sqrt(M)); guide: an H-by-W real picture the directions are picked on (and whose
// coefficients give Wiener's gains; default: the picture itself); weighting: 0 (default,
// every pixel the plain mean of its patches) or 1 (each patch weighted by what is left of
// it: keptWeight, wienerPatch); progress: 0 (default) or 1, the host prints how far the call
// has got; candidates: what a patch may be transformed by, 0 (default) the table's
// directions, 1 the directions and the block's 2-D DCT (the DCT the candidate after the
// table's last column), 2 the 2-D DCT alone; for two stages one code (the second stage's,
// the first's 0) or [first second], the first 0 or 2; choice: 0 (default) Pick_Dir's, the most
// energy in the k largest, or 1 the least expected error of the Wiener shrinkage by the guide (the
// sum of the gains of the coefficients from `exempt` on), for a Wiener stage (rule 5, or the second
// of rule 6) only, and needed by candidates 1.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"
#include "core/blocks/block_kinds.hpp"
#include "core/grid/grid.hpp"
#include "core/keep/keep_contract.hpp"

namespace brivel {

// What a stage transforms a patch by: the table's directions, a whole-block kind of those the
// denoiser takes (core/blocks/block_kinds.hpp: the entries that denoise), or both.
struct DenoiseCandidates {
  bool directions = true;
  const BlockKindEntry* wholeBlock = nullptr;  // null: none

  bool directionsAlone() const { return wholeBlock == nullptr; }
  bool wholeBlockAlone() const { return !directions; }
};

// The module's codes of the candidates: 0 the directions alone, and for the n-th kind the
// denoiser takes (n from 1) 2n - 1 that kind beside the directions, 2n that kind alone. False
// for a code that is none of them (or, with `withDirections` false, any code of a kind beside
// the directions).
bool denoiseCandidatesOf(double code, bool withDirections, DenoiseCandidates& candidates);
// The hosts' name of a code ("directions", "directions+dct", "dct"), or null.
const char* denoiseCandidatesName(std::size_t code, char* buffer, std::size_t size);
// Every code's words, for the module's messages: "0 (the Table's directions), 1 (those and the
// DCT) or 2 (the DCT alone)"; only the codes without the directions, with `alone`.
void describeDenoiseCandidates(bool alone, Message& words);

// A checked call, as denoisePicture (core/denoise/denoise.hpp) takes it.
struct DenoiseCall {
  const double* picture = nullptr;  // column-major grid.height-by-grid.width, real
  // The picture the directions are picked on, and for Wiener shrinkage (rule kWiener, its
  // sigma in rule.threshold) the gains' coefficients; null: the picture itself.
  const double* guide = nullptr;
  PatchGrid grid;
  const double* table = nullptr;  // M-by-D one-based pixel numbers, every column a permutation
  std::size_t D = 0;
  std::size_t k = 0;  // Pick_Dir's kept count, 0 .. M
  int level = 0;
  KeepCall rule;          // a per-patch rule: M, rule, count, threshold or sigma, exempt
  bool weighted = false;  // paste every patch with its weight (keptWeight, wienerPatch)
  // Two stages: `rule` without a guide, then Wiener shrinkage with noise `sigma` guided by
  // the first stage's picture, every other setting the same.
  bool twoStages = false;
  double sigma = 0.0;
  // The candidates of the (last) stage, and of the first of two; and whether the Wiener
  // stage chooses by the least expected error (else by Pick_Dir's scores). A DCT patch's
  // direction is D + 1.
  DenoiseCandidates candidates;
  DenoiseCandidates firstCandidates;
  bool leastError = false;
  // Told on the calling thread, at most once a hundredth of the work, while the other threads
  // go on: the columns of patch positions done and in all (every stage's). It changes
  // nothing of the result.
  void (*progress)(void* context, std::size_t done, std::size_t total) = nullptr;
  void* progressContext = nullptr;
  bool progressAsked = false;  // the call asked for its progress (its host reports it)
  // Where the directions the (last) stage picked go, one-based, a patch a value in patch
  // order (grid.count() of them); null: nowhere. They change nothing of the result.
  double* directions = nullptr;
  // The picture, the guide and the output stored row by row (pixel (y, x) at y * width + x,
  // NumPy's layout) rather than column by column; the result is the same bits.
  bool rowMajor = false;
};

// What a denoising call does, as a host's binding reads it from its arguments (the module's
// from its inputs, Python's from its parameters, whole): codes as the module takes them, the
// kept count and level as Pick_Dir reads them.
struct DenoiseOptions {
  PatchShape patch;  // its sides and steps
  double k = 0.0;
  double level = 0.0;
  double rule = 0.0;       // a code of core/denoise/denoise_settings.hpp
  double threshold = 0.0;  // the kept count (rule 1), or the threshold (3, 4; 6's first stage)
  double sigma = 0.0;      // a Wiener stage's noise sigma (rule 5; 6's second stage)
  double exempt = 0.0;
  bool weighted = false;         // every patch pasted with its weight
  bool progress = false;         // the host prints how far the call has got
  double candidates = 0.0;       // the (last) stage's: a code of denoiseCandidatesOf
  double firstCandidates = 0.0;  // two stages: the first's
  double choice = 0.0;           // 0 Pick_Dir's, 1 the least expected error
};

// A denoising call: its pictures and table, and its options.
struct DenoiseSettings {
  const double* picture = nullptr;  // height-by-width, real
  std::size_t height = 0;
  std::size_t width = 0;
  bool rowMajor = false;          // stored row by row (NumPy's layout), not column by column
  const double* guide = nullptr;  // null, or a picture in the picture's layout
  std::size_t guideHeight = 0;
  std::size_t guideWidth = 0;
  bool guideReal = true;          // the module's guide may be complex: refused
  const double* table = nullptr;  // M-by-D one-based pixel numbers, column by column
  std::size_t M = 0;
  std::size_t D = 0;
  DenoiseOptions options;
};

// What is wrong with a call's settings: the first fault, the facts of it, and each host words
// it in its own terms (the setting's name as the caller wrote it, positions as it counts).
struct DenoiseFault {
  enum class Kind {
    kNone,
    kRule,              // not a code the denoiser takes
    kPatchValues,       // patch.values() is not the table's M
    kSmallerThanPatch,  // the picture is smaller than a patch
    kValueNaN,
    kWienerWithoutGuide,
    kTwoStagesWithGuide,
    kGuideShape,           // not real, or not of the picture's shape
    kPictureNotFinite,     // at (row, column) of the picture (or of the guide: inGuide)
    kPictureTooLarge,      // at (row, column): beyond `bound` (`twoStages`: its first stage's)
    kTableEntry,           // entry (row, column) of the M-by-D table is not a pixel number
    kTableNotPermutation,  // column `column` of the table
    kNegativeValue,
    kNegativeSigma,
    kNegativeExempt,
    kWeighting,
    kProgress,
    kCandidates,            // not 0, 1 or 2 (the first of two stages: 0 or 2)
    kChoice,                // not 0 or 1
    kChoiceWithoutWiener,   // choice 1 for a stage that does not shrink by Wiener
    kDctWithoutLeastError,  // candidates 1 chosen by Pick_Dir's scores, which see no DCT
  };
  Kind kind = Kind::kNone;
  bool inGuide = false;
  bool firstStage = false;  // kCandidates: the first stage's of two
  std::size_t row = 0;      // zero-based
  std::size_t column = 0;   // zero-based
  double bound = 0.0;
  bool twoStages = false;
};

// Checks the settings in a fixed order and fills `call`, or gives the first fault and
// returns false. The work reads nothing a check has not passed.
bool makeDenoiseCall(const DenoiseSettings& settings, DenoiseCall& call, DenoiseFault& fault);

// Checks the module's call (its inputs as the host gives them) and fills `call`, or sets
// `error` (the module's words) and returns false.
bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error);

}  // namespace brivel
