// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the denoising module:
//   out = Brivel_Denoise_Picture(picture, table, step, k, level, rule, value, exempt, patchSize)
// picture: a real H-by-W picture without NaN or Inf. table: an M-by-D direction table for
// h-by-w patches (M = h * w), every column a permutation of the pixels. step: patches start
// every `step` pixels, one step or [down, across], 1 .. h down and 1 .. w across. patchSize
// (optional): [h, w] or n; without it the patches are square, n = sqrt(M). k, level: Pick_Dir's
// kept count and the Haar level (truncated as Pick_Dir truncates them). rule and value:
// Brivel_Keep's per-patch rules 1 (the value largest), 3 (hard) or 4 (soft threshold at value).
// exempt (optional, default 0): the leading coefficients of every patch that the rule leaves as
// they are.
#pragma once

#include "core/arguments.hpp"
#include "core/denoise.hpp"

namespace brivel {

// Checks the call and fills `call`, or sets `error` and returns false.
bool checkDenoiseCall(int nOutputs, int nInputs, const Argument* inputs, DenoiseCall& call,
                      Message& error);

}  // namespace brivel
