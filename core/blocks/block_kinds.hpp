// SPDX-License-Identifier: BSD-3-Clause
// The kinds of whole-block transform Brivel_Block_Transform takes (its second input), named
// once. The helpers of both hosts read them from here: Python through the compiled core
// (brivel._core.BLOCK_KINDS), Octave and MATLAB through toolbox/private/brivel_settings.m,
// which scripts/settings.py makes from the lines marked "setting:".
#pragma once

namespace brivel::block_kind {

inline constexpr double kScan = 1;    // setting: block_scan
inline constexpr double kDct = 2;     // setting: block_dct
inline constexpr double kHaar2d = 3;  // setting: block_haar2d

}  // namespace brivel::block_kind
