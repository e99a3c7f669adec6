// SPDX-License-Identifier: BSD-3-Clause
// Brivel_Denoise_Picture's own rule code, and the defaults of the denoising helpers of both
// hosts (brivel_denoise, brivel.denoise), named once; read as core/keep/rule_codes.hpp says.
#pragma once

#include "core/keep/rule_codes.hpp"

namespace brivel::rule_code {

// Two stages in one call: a hard threshold, then Wiener shrinkage guided by the first
// stage's picture.
inline constexpr double kTwoStages = 6;  // setting: rule_two_stages

}  // namespace brivel::rule_code

// How a Wiener stage picks its patches' candidates (Brivel_Denoise_Picture's CHOICE).
namespace brivel::denoise_choice {

inline constexpr double kPickDir = 0;     // setting: denoise_choice_energy
inline constexpr double kLeastError = 1;  // setting: denoise_choice_least_error

}  // namespace brivel::denoise_choice

namespace brivel::denoise_default {

// The helpers' patches, steps, directions, Pick_Dir's count, the coefficients left alone and
// the stages, when a call gives none.
inline constexpr double kPatch = 8;       // setting: denoise_patch
inline constexpr double kStep = 1;        // setting: denoise_step
inline constexpr double kDirections = 8;  // setting: denoise_directions
inline constexpr double kKept = 8;        // setting: denoise_k
inline constexpr double kExempt = 1;      // setting: denoise_exempt
inline constexpr double kStages = 1;      // setting: denoise_stages

// The hard threshold in units of sigma: the best mean PSNR gain over the sample photographs
// of scikit-image at sigma 10, 20 and 30 among hard thresholds 2.3 to 4 sigma, soft ones 0.8
// to 2 sigma, steps 1, 2 and 4 and Pick_Dir counts 4, 8 and 16.
inline constexpr double kThreshold = 3.3;  // setting: denoise_threshold
// The first stage's of two: the best of 3.3 and 3.8 sigma, with and without weights, on the
// study's photographs at sigma 20 (its held-out photographs took no part).
inline constexpr double kTwoStageThreshold = 3.8;  // setting: two_stage_threshold
// The first stage's of two when it is the 2-D DCT alone.
inline constexpr double kDctFirstStageThreshold = 2.7;  // setting: dct_first_stage_threshold

}  // namespace brivel::denoise_default
