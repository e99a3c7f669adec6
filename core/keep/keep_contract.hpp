// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the keeping module:
//   kept = Brivel_Keep(coefficients, rule, value, exempt, guide)
// coefficients: M-by-N, real or complex. rule: 1 keeps the `value` largest of every patch, 2
// the `value` largest of the whole call, 3 a hard and 4 a soft threshold at `value`, 5
// shrinks by Wiener's gains with noise sigma `value` from `guide` (M-by-N real: a guide's
// coefficients at the same places; given with rule 5 only). exempt (optional, default 0):
// the leading coefficients of every patch kept as they are. Counts
// are truncated toward zero (Inf: all); a count or threshold must not be negative or NaN.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

// The rules core/keep/keep.hpp describes.
enum class KeepRule { kLargestPerPatch, kLargestOverall, kHardThreshold, kSoftThreshold, kWiener };

struct KeepCall {
  std::size_t M = 0;  // coefficients a patch
  std::size_t N = 0;  // patches
  const double* re = nullptr;
  const double* im = nullptr;  // null for real data
  KeepRule rule = KeepRule::kLargestPerPatch;
  std::size_t count = 0;          // K (per patch) or B (overall)
  double threshold = 0.0;         // the thresholds' t, or Wiener's s: not NaN, not negative
  std::size_t exempt = 0;         // at most M
  const double* guide = nullptr;  // Wiener: the guide's M-by-N real coefficients
};

// A call's settings as typed values, as a host's binding reads them.
struct KeepSettings {
  const double* re = nullptr;  // M-by-N
  const double* im = nullptr;  // null for real data
  std::size_t M = 0;
  std::size_t N = 0;
  double rule = 0.0;  // a code of core/keep/rule_codes.hpp
  double value = 0.0;
  double exempt = 0.0;
  bool guideGiven = false;
  bool guideIsFullDoubleMatrix = true;  // the module's may be neither: refused in its order
  const double* guide = nullptr;        // guideRows-by-guideCols
  std::size_t guideRows = 0;
  std::size_t guideCols = 0;
  bool guideReal = true;
};

// The first fault of the settings and its facts, for each host to word.
struct KeepFault {
  enum class Kind {
    kNone,
    kRule,
    kValue,  // negative or NaN
    kGuideMissing,
    kGuideUnwanted,
    kGuideForm,
    kGuideShape,
    kGuideNaN,  // at (row, column)
    kExempt,
  };
  Kind kind = Kind::kNone;
  std::size_t row = 0;  // zero-based
  std::size_t column = 0;
};

// Checks the settings in the module's order and fills `call`, or gives the first fault.
bool makeKeepCall(const KeepSettings& settings, KeepCall& call, KeepFault& fault);

// Checks the module's call and fills `call`, or sets `error` and returns false.
bool checkKeepCall(int nOutputs, int nInputs, const Argument* inputs, KeepCall& call,
                   Message& error);

}  // namespace brivel
