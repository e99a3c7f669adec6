// SPDX-License-Identifier: BSD-3-Clause
#include "core/paste_contract.hpp"

#include <cmath>

#include "core/scratch.hpp"

namespace brivel {

// Turns the raw arguments of a paste call into a grid and plane pointers, or refuses them with the
// first error found. The side n recovered from the row count bounds the step and feeds the grid,
// and the grid's patch count must then match the columns, so the checks build on one another in
// this order.
std::size_t patchSide(std::size_t M) {
  // Rounding can put the floating-point root slightly off, so the loops settle n as the largest
  // integer whose square fits M: 64 gives 8, while 60 gives 7 and, as 49 is not 60, returns 0.
  std::size_t n = static_cast<std::size_t>(std::sqrt(static_cast<double>(M)));
  while (n > 0 && n * n > M) --n;
  while ((n + 1) * (n + 1) <= M) ++n;
  return n * n == M ? n : 0;
}

bool checkPasteCall(int nOutputs, int nInputs, const Argument* inputs, PasteCall& call,
                    Message& error) {
  if (nInputs != 4) {
    error.set("There are exactly 4 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  static const char* const kNames[4] = {"patches (first input)", "height (second input)",
                                        "width (third input)", "step (fourth input)"};
  double sizes[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (!checkFullDouble(inputs[i], kNames[i], error) ||
        (i == 0 && !checkMatrix(inputs[i], kNames[i], error)) ||
        (i > 0 && !readRealScalar(inputs[i], kNames[i], sizes[i], error))) {
      return false;
    }
  }
  const Argument& patches = inputs[0];
  const std::size_t n = patchSide(patches.rows);
  if (n == 0) {
    error.set("The patches (first input) must have n^2 rows (n-by-n patches)!");
    return false;
  }
  for (int i = 1; i < 4; ++i) {
    // NaN fails the first comparison, being unequal to itself, and infinity fails the last, so
    // neither reaches the casts below, which are undefined for both.
    if (sizes[i] != std::trunc(sizes[i]) || sizes[i] < 1 || sizes[i] > 9007199254740992.0) {
      error.set("The %s must be a positive whole number!", kNames[i]);
      return false;
    }
  }
  const auto height = static_cast<std::size_t>(sizes[1]);
  const auto width = static_cast<std::size_t>(sizes[2]);
  const auto step = static_cast<std::size_t>(sizes[3]);
  if (step > n) {
    error.set("The step (fourth input) must be a whole number from 1 to %zu!", n);
    return false;
  }
  std::size_t pixels = 0;
  if (!multiplySizes(height, width, pixels) || pixels > kMaxPixels) {
    error.set("The picture (%zu-by-%zu) is too large!", height, width);
    return false;
  }
  if (!makeGrid(height, width, n, step, call.grid)) {
    error.set("The picture (%zu-by-%zu) is smaller than a patch (%zu-by-%zu)!", height, width, n,
              n);
    return false;
  }
  if (patches.cols != call.grid.count()) {
    error.set("A %zu-by-%zu picture has %zu patches of %zu-by-%zu every %zu pixels, not %zu!",
              height, width, call.grid.count(), n, n, step, patches.cols);
    return false;
  }
  // A refused call may already have had its grid overwritten, so `call` is usable only after true.
  call.re = patches.real;
  call.im = patches.isComplex ? patches.imag : nullptr;
  return true;
}

}  // namespace brivel
