// SPDX-License-Identifier: BSD-3-Clause
// The separable Haar pyramid's arithmetic on an h-by-w column-major block, in place, always
// inlined so that the grouped denoiser's strip kernel compiles it with each CPU variant's
// instruction set: the 2-D Haar kind's kernels (core/blocks/block_kernels.cpp) are these.
// Every value is (first + second) / sqrt 2 or (first - second) / sqrt 2 of the same two
// values, whichever loop order computes it, so every variant gives the same bits.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/base/platform.hpp"
#include "core/haar/haar_kernels.hpp"

namespace brivel::haar2d_kernels {

// Pass p halves the rows of the remaining approximation block (while p < passesAcross:
// pairs of columns), then its columns (while p < passesDown: pairs of rows); an odd run keeps
// its last value in place. `t` holds h * w doubles.
BRIVEL_INLINE void forward(std::size_t h, std::size_t w, std::size_t passesDown,
                           std::size_t passesAcross, double* BRIVEL_RESTRICT x,
                           double* BRIVEL_RESTRICT t) {
  const double root2 = kernels::kRoot2;
  const std::size_t passes = std::max(passesDown, passesAcross);
  std::size_t rows = h;
  std::size_t cols = w;
  for (std::size_t p = 0; p < passes; ++p) {
    if (p < passesAcross) {
      const std::size_t half = cols / 2;
      for (std::size_t i = 0; i < half; ++i) {
        const double* const first = x + 2 * i * h;
        const double* const second = first + h;
        double* const approx = t + i * h;
        double* const detail = t + (half + i) * h;
        for (std::size_t r = 0; r < rows; ++r) {
          approx[r] = (first[r] + second[r]) / root2;
          detail[r] = (first[r] - second[r]) / root2;
        }
      }
      for (std::size_t c = 0; c < 2 * half; ++c) {
        std::copy(t + c * h, t + c * h + rows, x + c * h);
      }
    }
    if (p < passesDown) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        const double* const column = x + c * h;
        double* const out = t + c * h;
        for (std::size_t i = 0; i < half; ++i) {
          out[i] = (column[2 * i] + column[2 * i + 1]) / root2;
          out[half + i] = (column[2 * i] - column[2 * i + 1]) / root2;
        }
      }
      for (std::size_t c = 0; c < cols; ++c) {
        std::copy(t + c * h, t + c * h + 2 * half, x + c * h);
      }
    }
    rows = p < passesDown ? rows / 2 : rows;
    cols = p < passesAcross ? cols / 2 : cols;
  }
}

BRIVEL_INLINE void inverse(std::size_t h, std::size_t w, std::size_t passesDown,
                           std::size_t passesAcross, double* BRIVEL_RESTRICT x,
                           double* BRIVEL_RESTRICT t) {
  const double root2 = kernels::kRoot2;
  const std::size_t passes = std::max(passesDown, passesAcross);
  for (std::size_t p = passes; p-- > 0;) {
    // The block pass p worked on.
    std::size_t rows = h;
    std::size_t cols = w;
    for (std::size_t q = 0; q < p; ++q) {
      rows = q < passesDown ? rows / 2 : rows;
      cols = q < passesAcross ? cols / 2 : cols;
    }
    if (p < passesDown) {
      const std::size_t half = rows / 2;
      for (std::size_t c = 0; c < cols; ++c) {
        const double* const column = x + c * h;
        double* const out = t + c * h;
        for (std::size_t i = 0; i < half; ++i) {
          out[2 * i] = (column[i] + column[half + i]) / root2;
          out[2 * i + 1] = (column[i] - column[half + i]) / root2;
        }
      }
      for (std::size_t c = 0; c < cols; ++c) {
        std::copy(t + c * h, t + c * h + 2 * half, x + c * h);
      }
    }
    if (p < passesAcross) {
      const std::size_t half = cols / 2;
      for (std::size_t i = 0; i < half; ++i) {
        const double* const approx = x + i * h;
        const double* const detail = x + (half + i) * h;
        double* const first = t + 2 * i * h;
        double* const second = first + h;
        for (std::size_t r = 0; r < rows; ++r) {
          first[r] = (approx[r] + detail[r]) / root2;
          second[r] = (approx[r] - detail[r]) / root2;
        }
      }
      for (std::size_t c = 0; c < 2 * half; ++c) {
        std::copy(t + c * h, t + c * h + rows, x + c * h);
      }
    }
  }
}

}  // namespace brivel::haar2d_kernels
