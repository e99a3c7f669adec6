// SPDX-License-Identifier: BSD-3-Clause
// The grouped denoiser's work over a checked call (group_options.hpp).
//
// Each stage works on the picture padded symmetrically by the larger search window's half
// width, row by row. The references are cut into tiles (rows of references by columns of
// them), each taken whole by one thread: its references matched, their groups filtered and
// pasted in reference order. Tiles are tall and wide enough that no two but neighbours paste
// into the same pixel, so the tiles of even rows and even columns of tiles run side by side,
// then those of even rows and odd columns, then odd and even, then odd and odd: a pixel's
// sums take its tiles' patches in that order, whatever the threads. The memory is the padded
// planes and a tile's worth a thread.
#pragma once

#include <cstddef>

#include "core/groups/group_filter.hpp"
#include "core/groups/group_options.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

struct GroupWorkspace {
  PatchTransforms transforms[2];
  std::size_t pad = 0;
  std::size_t paddedHeight = 0;
  std::size_t paddedWidth = 0;
  ScratchArray<double> noisy;      // channels padded planes
  ScratchArray<double> estimate;   // channels padded planes: the first stage's
  ScratchArray<double> numerator;  // channels padded planes
  ScratchArray<double> denominator;
  ScratchArray<double> cut;           // channels planes of the part: a stage's estimate
  ScratchArray<double> window;        // patch^2, a stage's Kaiser window
  ScratchArray<std::size_t> rows[2];  // a stage's reference rows and columns, padded
  ScratchArray<std::size_t> cols[2];
  std::size_t rowCount[2] = {};
  std::size_t firstRow[2] = {};  // the whole picture's index of the part's first reference row
  std::size_t colCount[2] = {};
  std::size_t firstCol[2] = {};  // and of its first reference column
  std::size_t tileSide[2] = {};  // reference rows, and columns, a tile
  std::size_t workers = 1;
  std::size_t perWorker = 0;  // doubles of a worker's scratch
  ScratchArray<double> scratch;
  ScratchArray<std::uint32_t> offsets;  // per worker: a tile's matches
  ScratchArray<std::uint32_t> counts;

  bool allocate(const GroupCall& call, const Execution& execution);
};

// Where the result goes: pixel (y, x) of channel c of the part asked for at
// y * row + x * column + c * channel.
struct GroupOutput {
  double* values = nullptr;
  std::size_t row = 1;
  std::size_t column = 1;
  std::size_t channel = 1;
};

void denoiseGroups(const GroupCall& call, const GroupOutput& out, GroupWorkspace& workspace,
                   const Execution& execution);

}  // namespace brivel
