// SPDX-License-Identifier: BSD-3-Clause
// A block's pixels from a picture, its coefficients' quantisation and reconstruction, and
// its neighbours in the codec's arrays: what encoding, decoding and the choice share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/codec/block_code.hpp"
#include "core/codec/codec_contract.hpp"
#include "core/rate/quantiser.hpp"
#include "core/threads/stop.hpp"

namespace brivel::codec {

// Where a channel's blocks are: `across` blocks a row, rows of `sliceRows` blocks a slice.
struct BlockGrid {
  std::size_t height = 0;  // the picture's
  std::size_t width = 0;
  std::size_t h = 0;  // a block's
  std::size_t w = 0;
  std::size_t down = 0;
  std::size_t across = 0;
  std::size_t sliceRows = 1;

  static BlockGrid of(const StreamHeader& header) {
    return {header.height,       header.width,          header.patchHeight, header.patchWidth,
            header.blocksDown(), header.blocksAcross(), header.sliceRows};
  }
  std::size_t count() const { return down * across; }
  std::size_t slices() const { return (down + sliceRows - 1) / sliceRows; }
  std::size_t sliceTop(std::size_t by) const { return by - by % sliceRows; }
};

// Block (by, bx) of one channel, column-major h-by-w; past the picture's edge its last row
// and column repeat.
inline void readBlock(const double* values, const PictureLayout& layout, const BlockGrid& grid,
                      std::size_t by, std::size_t bx, double* block) {
  for (std::size_t c = 0; c < grid.w; ++c) {
    std::size_t x = bx * grid.w + c;
    x = x < grid.width ? x : grid.width - 1;
    for (std::size_t r = 0; r < grid.h; ++r) {
      std::size_t y = by * grid.h + r;
      y = y < grid.height ? y : grid.height - 1;
      block[r + c * grid.h] = values[y * layout.row + x * layout.column];
    }
  }
}

// The first coefficient with plain rounding, the others with the call's.
inline void quantiseBlock(const double* coefficients, std::size_t M, double step, double edge,
                          std::int64_t* q) {
  q[0] = static_cast<std::int64_t>(quantiseValue(coefficients[0], step, roundingEdge(0.5)));
  for (std::size_t j = 1; j < M; ++j) {
    q[j] = static_cast<std::int64_t>(quantiseValue(coefficients[j], step, edge));
  }
}

inline void dequantiseBlock(const std::int64_t* q, std::size_t M, double step, double offset,
                            double* coefficients) {
  coefficients[0] = dequantiseValue(static_cast<double>(q[0]), step, 0.0);
  for (std::size_t j = 1; j < M; ++j) {
    coefficients[j] = dequantiseValue(static_cast<double>(q[j]), step, offset);
  }
}

// The squared error of the block's reconstruction, in the coefficients (the transforms are
// orthonormal), summed in coding order.
inline double blockDistortion(const double* coefficients, const std::int64_t* q, std::size_t M,
                              double step, double offset) {
  double sum = 0.0;
  for (std::size_t j = 0; j < M; ++j) {
    const double back = dequantiseValue(static_cast<double>(q[j]), step, j == 0 ? 0.0 : offset);
    const double error = coefficients[j] - back;
    sum += error * error;
  }
  return sum;
}

// Block b's left, top and top-left neighbours in its slice, from the channel's arrays.
inline Neighbour leftOf(const BlockGrid& grid, std::size_t b, const BlockInfo* info,
                        const std::int64_t* q, std::size_t M) {
  return b % grid.across > 0 ? Neighbour{info + b - 1, q + (b - 1) * M} : Neighbour{};
}
inline Neighbour topOf(const BlockGrid& grid, std::size_t b, const BlockInfo* info,
                       const std::int64_t* q, std::size_t M) {
  const std::size_t by = b / grid.across;
  return by > grid.sliceTop(by) ? Neighbour{info + b - grid.across, q + (b - grid.across) * M}
                                : Neighbour{};
}
// `first` holds every block's first coefficient (stride `firstStride`: M for the q array).
inline Neighbour topLeftOf(const BlockGrid& grid, std::size_t b, const BlockInfo* info,
                           const std::int64_t* first, std::size_t firstStride) {
  const std::size_t by = b / grid.across;
  if (b % grid.across == 0 || by == grid.sliceTop(by)) {
    return Neighbour{};
  }
  const std::size_t at = b - grid.across - 1;
  return Neighbour{info + at, first + at * firstStride};
}

// A decoded value as the stream's samples want it.
inline double finishSample(double value, const StreamHeader& header) {
  if (header.clip) {
    value = value < header.clipLow    ? header.clipLow
            : value > header.clipHigh ? header.clipHigh
                                      : value;
  }
  if (header.samples == Samples::kBytes) {
    value = std::round(value);
    value = value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value;
  }
  return value;
}

// Codes one slice's blocks in order (row by row) with `coder`; `chosen` (encoding) gives each
// block's candidate. False at a stop request, which it looks at every block (`slot`: the
// thread's, for shouldStop).
template <typename Coder>
bool codeSlice(Coder& coder, const BlockSettings& settings, const BlockGrid& grid,
               std::size_t slice, std::int64_t* q, BlockInfo* info, const std::uint16_t* chosen,
               StopRequest* stop, std::size_t slot) {
  const std::size_t M = settings.M;
  const std::size_t firstRow = slice * grid.sliceRows;
  const std::size_t endRow =
      firstRow + grid.sliceRows < grid.down ? firstRow + grid.sliceRows : grid.down;
  BlockCoder<Coder> blockCoder(coder, settings);
  for (std::size_t b = firstRow * grid.across; b < endRow * grid.across; ++b) {
    if (shouldStop(stop, slot)) {
      return false;
    }
    info[b].candidate = chosen[b];
    blockCoder.code(q + b * M, info[b], leftOf(grid, b, info, q, M), topOf(grid, b, info, q, M),
                    topLeftOf(grid, b, info, q, M));
  }
  return true;
}

}  // namespace brivel::codec
