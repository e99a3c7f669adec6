// SPDX-License-Identifier: BSD-3-Clause
// Decoding a stream: every slice block by block, each block into pixels as soon as it is read.
#include <algorithm>
#include <atomic>

#include "core/codec/block_numbers.hpp"
#include "core/codec/codec.hpp"
#include "core/codec/coders.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel::codec {
namespace {

// A worker's share of the workspace, for `group` channels at once.
struct Lane {
  BitModel* models;        // group * contexts
  double* coefficients;    // M
  double* blocks[3];       // M each
  double* transform;       // the candidates' scratch
  std::int64_t* q[3];      // the block being read
  std::int64_t* left[3];   // the block left of it
  std::uint8_t* rowSizes;  // group * rowBlocks * M
  std::int64_t* rowFirst;  // group * rowBlocks
  BlockInfo* rowInfo;      // group * rowBlocks
};

Lane laneOf(DecodeWorkspace& workspace, std::size_t slot) {
  const std::size_t M = workspace.coding.candidates.size();
  const std::size_t group = workspace.group;
  const std::size_t row = workspace.rowBlocks;
  Lane lane{};
  lane.models = workspace.models.data() + slot * group * workspace.coding.layout.count;
  double* const doubles =
      workspace.blocks.data() + slot * (group * M + blockScratchSize(workspace.coding.candidates));
  lane.coefficients = doubles;
  for (std::size_t c = 0; c < group; ++c) {
    lane.blocks[c] = doubles + (c + 1) * M;
    lane.q[c] = workspace.q.data() + (slot * group + c) * 2 * M;
    lane.left[c] = lane.q[c] + M;
  }
  lane.transform = doubles + (group + 1) * M;
  lane.rowSizes = workspace.rowSizes.data() + slot * group * row * M;
  lane.rowFirst = workspace.rowFirst.data() + slot * group * row;
  lane.rowInfo = workspace.rowInfo.data() + slot * group * row;
  return lane;
}

// Decodes the slice of `group` channels from `channel` on; 0, or 1 + the damaged channel.
std::uint8_t decodeSlice(const DecodeCall& call, DecodeWorkspace& workspace, std::size_t slice,
                         std::size_t channel, const Lane& lane, const PictureOut& picture,
                         StopRequest* stop, std::size_t slot) {
  const StreamHeader& header = call.header;
  const Coding& coding = workspace.coding;
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t M = coding.candidates.size();
  const std::size_t group = workspace.group;
  const std::size_t slices = grid.slices();
  const std::size_t contexts = coding.layout.count;
  const std::uint8_t* const data = call.stream + call.parts.dataAt;
  const std::size_t* const offsets = workspace.offsets.data();
  RangeDecoder decoders[3] = {RangeDecoder(nullptr, 0), RangeDecoder(nullptr, 0),
                              RangeDecoder(nullptr, 0)};
  DecodingCoder coders[3];
  BlockSettings settings[3];
  BlockInfo left[3];
  BlockInfo corner[3];
  std::int64_t cornerFirst[3] = {};
  std::int64_t* q[3];
  std::int64_t* previous[3];
  // What the block in lane.blocks holds, when flat.
  bool flat[3] = {false, false, false};
  std::size_t flatCandidate[3] = {};
  std::int64_t flatFirst[3] = {};
  for (std::size_t c = 0; c < group; ++c) {
    const std::size_t task = (channel + c) * slices + slice;
    decoders[c] = RangeDecoder(data + offsets[task], offsets[task + 1] - offsets[task]);
    BitModel* const models = lane.models + c * contexts;
    std::fill(models, models + contexts, BitModel(header.adaptation()));
    coders[c] = DecodingCoder{&decoders[c], models};
    settings[c] = coding.settings;
    settings[c].largestSize = largestSizeFor(header.step[channel + c]);
    q[c] = lane.q[c];
    previous[c] = lane.left[c];
  }
  const std::size_t firstRow = slice * grid.sliceRows;
  const std::size_t endRow = std::min(firstRow + grid.sliceRows, grid.down);
  const double* blocks[3] = {lane.blocks[0], lane.blocks[1], lane.blocks[2]};
  for (std::size_t by = firstRow; by < endRow; ++by) {
    const bool hasTop = by > firstRow;
    const bool keepsRow = by + 1 < endRow;
    for (std::size_t bx = 0; bx < grid.across; ++bx) {
      // A slice may be a single row of many large blocks: it looks at every block.
      if (shouldStop(stop, slot)) {
        return 0;
      }
      for (std::size_t c = 0; c < group; ++c) {
        const std::size_t rowAt = c * workspace.rowBlocks + bx;
        const Neighbour toLeft = bx > 0 ? Neighbour{&left[c], previous[c]} : Neighbour{};
        const RowNeighbour above =
            hasTop ? RowNeighbour{lane.rowInfo + rowAt, lane.rowSizes + rowAt * M,
                                  lane.rowFirst[rowAt]}
                   : RowNeighbour{};
        const RowNeighbour aboveLeft =
            hasTop && bx > 0 ? RowNeighbour{&corner[c], nullptr, cornerFirst[c]} : RowNeighbour{};
        BlockInfo info;
        BlockCoder<DecodingCoder> blockCoder(coders[c], settings[c]);
        if (!blockCoder.code(q[c], info, toLeft, above, aboveLeft) || coders[c].faulted ||
            decoders[c].strayed()) {
          return static_cast<std::uint8_t>(1 + c);
        }
        if (keepsRow) {
          // The block above-left of the next one is this one's top: keep it before it goes.
          if (hasTop) {
            corner[c] = lane.rowInfo[rowAt];
            cornerFirst[c] = lane.rowFirst[rowAt];
          }
          lane.rowInfo[rowAt] = info;
          lane.rowFirst[rowAt] = q[c][0];
          std::uint8_t* const sizes = lane.rowSizes + rowAt * M;
          for (std::size_t j = 0; j < M; ++j) {
            sizes[j] = contextSize(q[c][j]);
          }
        } else if (hasTop) {
          corner[c] = lane.rowInfo[rowAt];
          cornerFirst[c] = lane.rowFirst[rowAt];
        }
        left[c] = info;
        std::swap(q[c], previous[c]);
        const std::size_t candidate = info.candidate == kNoCandidate ? 0 : info.candidate;
        // A flat block like the last one inverted (a run of sky, or of a picture's padding)
        // is that block again.
        const bool same = info.ac == 0 && flat[c] && flatCandidate[c] == candidate &&
                          flatFirst[c] == previous[c][0];
        if (!same) {
          dequantiseBlock(previous[c], M, header.step[channel + c], header.offset,
                          lane.coefficients);
          coding.candidates.inverse(candidate, lane.coefficients, lane.blocks[c], lane.transform);
          flat[c] = info.ac == 0;
          flatCandidate[c] = candidate;
          flatFirst[c] = previous[c][0];
        }
      }
      putBlock(blocks, header, by, bx, channel, picture);
    }
  }
  for (std::size_t c = 0; c < group; ++c) {
    if (!decoders[c].endsExactly()) {
      return static_cast<std::uint8_t>(1 + c);
    }
  }
  return 0;
}

}  // namespace

bool DecodeWorkspace::allocate(const DecodeCall& call, std::size_t outputBytes,
                               const Execution& execution) {
  const StreamHeader& header = call.header;
  const double* table = nullptr;
  if (!header.builtinTable) {
    const std::size_t entries = header.patchHeight * header.patchWidth * header.directions;
    if (!coding.table.allocateUnfilled(entries)) {
      return false;
    }
    readTable(call.stream, header, call.parts, coding.table.data());
    table = coding.table.data();
  }
  if (!coding.prepare(header, table)) {
    return false;
  }
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t M = coding.candidates.size();
  group = header.colour == Colour::kOpponent ? 3 : 1;
  // A worker keeps the row above only where a slice has a row below it: the picture is then
  // taller than a block, so the row is no larger than the picture's own pixels.
  rowBlocks = grid.sliceRows > 1 && grid.down > 1 ? grid.across : 0;
  const std::size_t tasks = header.channels * grid.slices();
  const std::size_t perWorker =
      group * (coding.layout.count * sizeof(BitModel) + 2 * M * sizeof(std::int64_t) +
               rowBlocks * (M + sizeof(std::int64_t) + sizeof(BlockInfo)) + M * sizeof(double)) +
      blockScratchSize(coding.candidates) * sizeof(double);
  const std::size_t affordable = std::max<std::size_t>(1, outputBytes / perWorker);
  workers = std::min({workersFor(execution.threads, grid.count() * M, std::size_t{1} << 14),
                      tasks / group, affordable});
  workers = std::max<std::size_t>(workers, 1);
  const std::size_t lanes = workers * group;
  return models.allocateUnfilled(lanes * coding.layout.count) &&
         blocks.allocateUnfilled(workers * (group * M + blockScratchSize(coding.candidates))) &&
         q.allocateUnfilled(lanes * 2 * M) && rowSizes.allocateUnfilled(lanes * rowBlocks * M) &&
         rowFirst.allocateUnfilled(lanes * rowBlocks) &&
         rowInfo.allocateUnfilled(lanes * rowBlocks) && offsets.allocateUnfilled(tasks + 1) &&
         faults.allocate(tasks / group);
}

SliceFault decodeStream(const DecodeCall& call, DecodeWorkspace& workspace,
                        const PictureOut& picture, const Execution& execution) {
  (void)execution;
  const StreamHeader& header = call.header;
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t slices = grid.slices();
  const std::size_t group = workspace.group;
  std::size_t* const offsets = workspace.offsets.data();
  readLengths(call.stream, header, call.parts, offsets + 1);
  offsets[0] = 0;
  for (std::size_t task = 0; task < header.channels * slices; ++task) {
    offsets[task + 1] += offsets[task];
  }
  // Tasks: a slice of every channel (of all three at once in opponent colours), channel by
  // channel. Once a task is found damaged, later ones are not begun: the fault reported is
  // the first, whatever the threads.
  const std::size_t tasks = header.channels * slices / group;
  std::uint8_t* const faults = workspace.faults.data();
  std::atomic<std::size_t> firstDamaged{tasks};
  StopRequest* const stop = currentStopRequest();
  parallelFor(tasks, std::min(workspace.workers, tasks), 1,
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                const Lane lane = laneOf(workspace, slot);
                for (std::size_t task = begin; task < end; ++task) {
                  if (task > firstDamaged.load(std::memory_order_relaxed)) {
                    continue;
                  }
                  const std::size_t channel = (task / slices) * group;
                  faults[task] = decodeSlice(call, workspace, task % slices, channel, lane, picture,
                                             stop, slot);
                  if (faults[task] != 0) {
                    std::size_t seen = firstDamaged.load(std::memory_order_relaxed);
                    while (task < seen && !firstDamaged.compare_exchange_weak(
                                              seen, task, std::memory_order_relaxed)) {
                    }
                  }
                }
              });
  SliceFault fault;
  if (callStopped()) {
    return fault;
  }
  const std::size_t damaged = firstDamaged.load();
  if (damaged < tasks) {
    fault.found = true;
    fault.channel = (damaged / slices) * group + faults[damaged] - 1;
    fault.slice = damaged % slices;
  }
  return fault;
}

}  // namespace brivel::codec
