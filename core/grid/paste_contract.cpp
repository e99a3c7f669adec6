// SPDX-License-Identifier: BSD-3-Clause
#include "core/grid/paste_contract.hpp"

#include <cmath>

#include "core/memory/scratch.hpp"

namespace brivel {

// Checks the arguments of a pasting call and turns them into a PasteCall before any averaging is
// done. checkPasteCall drives the rest: it reads the step with readAxisPair, gets the patch shape
// from the row count with readPatchShape, then builds the grid and compares its patch count with
// the columns supplied. Later stages rely on ranges that earlier ones settled, so their order
// matters. A failing check sets the error and returns false, when the outputs may already be
// partly filled.
std::size_t patchSide(std::size_t M) {
  // The conversion to double and the root can round for a large M, so the two loops settle n as
  // the whole part of the root: 50 gives 7, and as 49 is not 50 the result is 0.
  std::size_t n = static_cast<std::size_t>(std::sqrt(static_cast<double>(M)));
  while (n > 0 && n * n > M) --n;
  while ((n + 1) * (n + 1) <= M) ++n;
  return n * n == M ? n : 0;
}

bool readAxisPair(const Argument& argument, const char* what, std::size_t pair[2], Message& error) {
  if (!checkFullDouble(argument, what, error)) {
    return false;
  }
  const std::size_t count = argument.count();
  const bool vector = argument.dimensions <= 2 && (argument.rows == 1 || argument.cols == 1);
  if (argument.isComplex || !vector || count < 1 || count > 2) {
    error.set("The %s must be one real whole number, or two (down, across)!", what);
    return false;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    // A single value is read on both turns, so 3 becomes (3, 3).
    const double value = argument.real[count == 2 ? i : 0];
    // The range test is negated so that NaN fails it too. Up to 2^53 a double holds whole numbers
    // exactly, which keeps the cast below exact.
    if (!(value >= 1 && value <= 9007199254740992.0) || value != std::trunc(value)) {
      error.set("The %s must be a positive whole number%s!", what,
                count == 2 ? " in both places" : "");
      return false;
    }
    pair[i] = static_cast<std::size_t>(value);
  }
  return true;
}

bool readPatchShape(std::size_t M, const Argument* size, const char* what, const char* patches,
                    const std::size_t step[2], const char* stepName, PatchShape& shape,
                    Message& error) {
  std::size_t sides[2] = {0, 0};
  if (size == nullptr) {
    sides[0] = sides[1] = patchSide(M);
    if (sides[0] == 0) {
      error.set("The %s must have n^2 rows (n-by-n patches), or the %s be given!", patches, what);
      return false;
    }
  } else {
    std::size_t values = 0;
    if (!readAxisPair(*size, what, sides, error)) {
      return false;
    }
    // 12 rows fit a 3-by-4 size but not a 3-by-5 one. A product that multiplySizes reports as
    // failed counts as a misfit.
    if (!multiplySizes(sides[0], sides[1], values) || values != M) {
      error.set("The %s (%zu-by-%zu) does not fit the %s: %zu rows!", what, sides[0], sides[1],
                patches, M);
      return false;
    }
  }
  // checkPasteCall gets its steps from readAxisPair, which makes them at least 1, so only the
  // upper limit is left to test. A step beyond the side would leave pixels between patches
  // uncovered.
  if (step[0] > sides[0] || step[1] > sides[1]) {
    if (sides[0] == sides[1]) {
      error.set("The %s must be a whole number from 1 to %zu!", stepName, sides[0]);
    } else {
      error.set("The %s must be from 1 to %zu down and from 1 to %zu across!", stepName, sides[0],
                sides[1]);
    }
    return false;
  }
  shape = PatchShape{sides[0], sides[1], step[0], step[1]};
  return true;
}

bool checkPasteCall(int nOutputs, int nInputs, const Argument* inputs, PasteCall& call,
                    Message& error) {
  if (nInputs < 4) {
    error.set("There are at least 4 input parameters required!");
    return false;
  }
  if (nInputs > 6) {
    error.set("There are at most 6 input parameters allowed!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  static const char* const kNames[6] = {"patches (first input)",    "height (second input)",
                                        "width (third input)",      "step (fourth input)",
                                        "patch size (fifth input)", "weights (sixth input)"};
  double sizes[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!checkFullDouble(inputs[i], kNames[i], error) ||
        (i == 0 && !checkMatrix(inputs[i], kNames[i], error)) ||
        (i > 0 && !readRealScalar(inputs[i], kNames[i], sizes[i], error))) {
      return false;
    }
  }
  for (int i = 1; i < 3; ++i) {
    // NaN differs from its own truncation and infinity exceeds 2^53, so neither reaches the casts
    // to size_t.
    if (sizes[i] != std::trunc(sizes[i]) || sizes[i] < 1 || sizes[i] > 9007199254740992.0) {
      error.set("The %s must be a positive whole number!", kNames[i]);
      return false;
    }
  }
  std::size_t step[2] = {0, 0};
  if (!readAxisPair(inputs[3], kNames[3], step, error)) {
    return false;
  }
  const Argument& patches = inputs[0];
  PatchShape shape;
  // An empty fifth input counts as absent, which lets a caller give weights and still have square
  // patches.
  const bool sized = nInputs >= 5 && inputs[4].count() > 0;
  if (!readPatchShape(patches.rows, sized ? &inputs[4] : nullptr, kNames[4], kNames[0], step,
                      kNames[3], shape, error)) {
    return false;
  }
  const auto height = static_cast<std::size_t>(sizes[1]);
  const auto width = static_cast<std::size_t>(sizes[2]);
  std::size_t pixels = 0;
  if (!multiplySizes(height, width, pixels) || pixels > kMaxPixels) {
    error.set("The picture (%zu-by-%zu) is too large!", height, width);
    return false;
  }
  // The steps and the pixel count have passed by now, so false here leaves only a picture smaller
  // than the patch, as the message says.
  if (!makeGrid(height, width, shape, call.grid)) {
    error.set("The picture (%zu-by-%zu) is smaller than a patch (%zu-by-%zu)!", height, width,
              shape.height, shape.width);
    return false;
  }
  // With 2-by-2 patches every 2 pixels, a 5-by-5 picture has starts 0, 2 and 3 on each axis, so 9
  // columns are needed.
  if (patches.cols != call.grid.count()) {
    if (shape.stepDown == shape.stepAcross) {
      error.set("A %zu-by-%zu picture has %zu patches of %zu-by-%zu every %zu pixels, not %zu!",
                height, width, call.grid.count(), shape.height, shape.width, shape.stepDown,
                patches.cols);
    } else {
      error.set(
          "A %zu-by-%zu picture has %zu patches of %zu-by-%zu every %zu pixels down and %zu "
          "across, not %zu!",
          height, width, call.grid.count(), shape.height, shape.width, shape.stepDown,
          shape.stepAcross, patches.cols);
    }
    return false;
  }
  if (nInputs == 6) {
    const Argument& weights = inputs[5];
    const bool vector = weights.dimensions <= 2 && (weights.rows == 1 || weights.cols == 1);
    if (!checkFullDouble(weights, kNames[5], error)) {
      return false;
    }
    // Unlike the patch size, an empty weights input is refused: its count of 0 cannot match a
    // grid, which has at least one patch.
    if (weights.isComplex || !vector || weights.count() != patches.cols) {
      error.set("The weights (sixth input) must be a real vector of %zu values, one a patch!",
                patches.cols);
      return false;
    }
    for (std::size_t p = 0; p < patches.cols; ++p) {
      const double w = weights.real[p];
      if (!(w > 0.0) || !std::isfinite(w)) {
        error.set("Weight %zu (sixth input) is not a positive finite number!", p + 1);
        return false;
      }
    }
    call.weights = weights.real;
  }
  // These pointers borrow the inputs' memory, so the inputs must outlive the use of `call`.
  call.re = patches.real;
  call.im = patches.isComplex ? patches.imag : nullptr;
  return true;
}

}  // namespace brivel
