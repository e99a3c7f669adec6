// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the pasting module:
//   picture = Brivel_Paste(patches, height, width, step, patchSize, weights)
// patches: M-by-P, real or complex, one h-by-w patch (M = h * w, pixels column-major) a
// column, as brivel_patches cuts them from a height-by-width picture, a patch starting every
// `step` pixels: one step for both axes, or [down, across], each from 1 to the patch's side
// along it. patchSize (optional, or []): [h, w], or n for n-by-n patches; without it the
// patches are square, n = sqrt(M). weights (optional): one positive finite weight a patch,
// for every pixel's weighted mean (core/grid/grid.hpp's pasteWeightedPatches).
#pragma once

#include "core/base/arguments.hpp"
#include "core/grid/grid.hpp"

namespace brivel {

struct PasteCall {
  PatchGrid grid;
  const double* re = nullptr;
  const double* im = nullptr;       // null for real patches
  const double* weights = nullptr;  // null: the plain mean
};

// Checks the call and fills `call`, or sets `error` and returns false.
bool checkPasteCall(int nOutputs, int nInputs, const Argument* inputs, PasteCall& call,
                    Message& error);

// n when M is n * n, else 0.
std::size_t patchSide(std::size_t M);

// A patch size or a step: one whole number from 1 to 2^53 for both axes, or two (down,
// across). Gives them in `pair`, or sets `error` and returns false.
bool readAxisPair(const Argument& argument, const char* what, std::size_t pair[2], Message& error);

// The shape of M-value patches: `size` when given (its h * w must be M), else n-by-n with
// n = sqrt(M). `what` names the size input, `patches` the input whose rows are M. Then
// checks `step` against it. Fills `shape`, or sets `error` and returns false.
bool readPatchShape(std::size_t M, const Argument* size, const char* what, const char* patches,
                    const std::size_t step[2], const char* stepName, PatchShape& shape,
                    Message& error);

}  // namespace brivel
