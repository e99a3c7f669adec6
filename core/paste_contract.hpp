// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the pasting module:
//   picture = Brivel_Paste(patches, height, width, step)
// patches: M-by-P, real or complex, one n-by-n patch (M = n^2, pixels column-major) a column,
// as brivel_patches cuts them from a height-by-width picture every `step` pixels (1 .. n).
#pragma once

#include "core/arguments.hpp"
#include "core/grid.hpp"

namespace brivel {

struct PasteCall {
  PatchGrid grid;
  const double* re = nullptr;
  const double* im = nullptr;  // null for real patches
};

// Checks the call and fills `call`, or sets `error` and returns false.
bool checkPasteCall(int nOutputs, int nInputs, const Argument* inputs, PasteCall& call,
                    Message& error);

// n when M is n * n, else 0.
std::size_t patchSide(std::size_t M);

}  // namespace brivel
