// SPDX-License-Identifier: BSD-3-Clause
// The grouped denoiser's stages by method and noise level, named once. The helpers of both
// hosts read them from here: Python through the compiled core (brivel._core.group_defaults),
// Octave and MATLAB through toolbox/private/brivel_settings.m, which scripts/settings.py
// makes from the lines marked "setting:". A stage is the eleven values of kStageFields.
#pragma once

#include <cstddef>

#include "core/blocks/block_kinds.hpp"
#include "core/groups/group_options.hpp"

namespace brivel::group_default {

// The methods: the toolkit's own grouped setting, and BM3D as Dabov et al. published it (its
// parameters as Lebrun's analysis gives them, the dyadic Haar transform across a group).
inline constexpr double kGroups = 1;  // setting: groups_method_groups
inline constexpr double kBm3d = 2;    // setting: groups_method_bm3d

// The stages a call runs unless told otherwise: the hard one, then the Wiener one.
inline constexpr double kStages = 2;  // setting: groups_stages
static_assert(GroupOptions{}.stages == kStages, "the options' stages are the default's");

// Above this sigma a method takes its stages for strong noise.
inline constexpr double kHighSigma = 40;  // setting: groups_high_sigma

// patch, step, search, group max, match, kinds (the sum of 2^(a kind's place in the table):
// 8 Bior1.5, 2 the 2-D DCT, 4 the 2-D Haar), directions, across (0 Haar, 1 Walsh-Hadamard),
// threshold, kaiser, combine.
inline constexpr std::size_t kStageFields = 11;
// clang-format off
inline constexpr double kBm3dHard[] = {8, 3, 16, 16, 2500, 8, 0, 0, 2.7, 2, 0};         // setting: groups_bm3d_hard
inline constexpr double kBm3dHardHigh[] = {8, 3, 16, 16, 5000, 8, 0, 0, 2.7, 2, 0};     // setting: groups_bm3d_hard_high
inline constexpr double kBm3dWiener[] = {8, 3, 16, 32, 400, 2, 0, 0, 0, 2, 0};          // setting: groups_bm3d_wiener
inline constexpr double kBm3dWienerHigh[] = {12, 3, 16, 32, 3500, 2, 0, 0, 0, 2, 0};    // setting: groups_bm3d_wiener_high
// The toolkit's own: BM3D's stages with the 2-D DCT beside Bior1.5 in the hard stage and the
// 2-D Haar beside the DCT in the Wiener stage, every kind's estimate pasted with its weight;
// the best mean on the study's photographs among the settings within twice BM3D's time
// (study/grouped.py).
inline constexpr double kGroupsHard[] = {8, 3, 16, 16, 2500, 10, 0, 0, 2.7, 2, 1};      // setting: groups_groups_hard
inline constexpr double kGroupsHardHigh[] = {8, 3, 16, 16, 5000, 10, 0, 0, 2.7, 2, 1};  // setting: groups_groups_hard_high
inline constexpr double kGroupsWiener[] = {8, 3, 16, 32, 400, 6, 0, 0, 0, 2, 1};        // setting: groups_groups_wiener
inline constexpr double kGroupsWienerHigh[] = {12, 3, 16, 32, 3500, 6, 0, 0, 0, 2, 1};  // setting: groups_groups_wiener_high
// clang-format on

constexpr double kindBit(BlockKind kind) {
  return static_cast<double>(std::size_t{1} << static_cast<std::size_t>(kind));
}
static_assert(kBm3dHard[5] == kindBit(BlockKind::kBior15) &&
                  kBm3dWiener[5] == kindBit(BlockKind::kDct) &&
                  kGroupsHard[5] == kindBit(BlockKind::kBior15) + kindBit(BlockKind::kDct) &&
                  kGroupsWiener[5] == kindBit(BlockKind::kDct) + kindBit(BlockKind::kHaar2d),
              "the kinds' bits are their places in the table of kinds");

// A stage from its eleven values.
inline GroupStageOptions stageOf(const double* v) {
  GroupStageOptions s;
  s.patch = v[0];
  s.step = v[1];
  s.search = v[2];
  s.groupMax = v[3];
  s.match = v[4];
  s.kinds = v[5];
  s.directions = v[6];
  s.across = v[7];
  s.threshold = v[8];
  s.kaiser = v[9];
  s.combine = v[10];
  return s;
}

// The method's two stages at `sigma`; false for a code that is no method.
inline bool stagesFor(double method, double sigma, GroupOptions& options) {
  const bool high = sigma > kHighSigma;
  if (method == kBm3d) {
    options.hard = stageOf(high ? kBm3dHardHigh : kBm3dHard);
    options.wiener = stageOf(high ? kBm3dWienerHigh : kBm3dWiener);
    return true;
  }
  if (method == kGroups) {
    options.hard = stageOf(high ? kGroupsHardHigh : kGroupsHard);
    options.wiener = stageOf(high ? kGroupsWienerHigh : kGroupsWiener);
    return true;
  }
  return false;
}

}  // namespace brivel::group_default
