// SPDX-License-Identifier: BSD-3-Clause
// The rule codes the modules take (Brivel_Keep's second input; the per-patch ones are
// Brivel_Denoise_Picture's sixth too), named once. The helpers of both hosts read them from
// here: Python through the compiled core (brivel._core.RULE_CODES), Octave and MATLAB through
// toolbox/private/brivel_settings.m, which scripts/settings.py makes from the lines marked
// "setting:" (a test keeps it in step).
#pragma once

namespace brivel::rule_code {

inline constexpr double kLargestPerPatch = 1;  // setting: rule_k
inline constexpr double kLargestOverall = 2;   // setting: rule_budget
inline constexpr double kHardThreshold = 3;    // setting: rule_hard
inline constexpr double kSoftThreshold = 4;    // setting: rule_soft
inline constexpr double kWiener = 5;           // setting: rule_wiener

}  // namespace brivel::rule_code
