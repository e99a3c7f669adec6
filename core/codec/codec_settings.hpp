// SPDX-License-Identifier: BSD-3-Clause
// The codec's codes and defaults, named once. The helpers of both hosts read them from here:
// Python through the compiled core (brivel._core.CODEC_SETTINGS), Octave and MATLAB through
// toolbox/private/brivel_settings.m, which scripts/settings.py makes from the lines marked
// "setting:". The defaults are the settings the study chose on its photographs.
#pragma once

namespace brivel::codec_setting {

inline constexpr double kChoiceEnergy = 1;          // setting: choice_energy
inline constexpr double kChoiceRateDistortion = 2;  // setting: choice_rd

inline constexpr double kDirections = 8;  // setting: codec_directions
inline constexpr double kPatch = 8;       // setting: codec_patch
inline constexpr double kRounding = 0.4;  // setting: codec_rounding
inline constexpr double kOffset = 0;      // setting: codec_offset
inline constexpr double kLambda = 0.1;    // setting: codec_lambda
inline constexpr double kIterations = 2;  // setting: codec_iterations
inline constexpr double kKept = 8;        // setting: codec_k
inline constexpr double kCandidates = 3;  // setting: codec_candidates

// The largest step a picture is coded with (2^997): a coefficient below half of the largest
// a block transforms without overflow (kLargestBlockValue) then quantises to a size the
// decoder takes back without overflow.
inline constexpr double kLargestStep = 1.3393857589828342e300;  // setting: codec_largest_step
static_assert(kLargestStep == 0x1p997, "2^997, written as the settings' reader reads it");

}  // namespace brivel::codec_setting
