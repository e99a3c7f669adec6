// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/codec/block_numbers.hpp"
#include "core/codec/choice.hpp"
#include "core/codec/coders.hpp"
#include "core/haar/scans.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel::codec {
namespace {

// Blocks a chunk when rebuilding, where each block takes one inverse per channel and no search.
constexpr std::size_t kBlocksPerChunk = 64;
// Pixels a chunk for the colour change: a picture of 512 by 512 makes 64 chunks.
constexpr std::size_t kPixelsPerChunk = 4096;

// Opponent colours, orthonormal: ((R + G) + B) / sqrt 3, (R - B) / sqrt 2,
// ((R - 2 G) + B) / sqrt 6, and back by the transpose.
void toOpponent(const double* picture, const PictureLayout& layout, std::size_t height,
                std::size_t width, double* planes, const Execution& execution,
                std::size_t workers) {
  const double root3 = std::sqrt(3.0);
  const double root2 = std::sqrt(2.0);
  const double root6 = std::sqrt(6.0);
  const std::size_t count = height * width;
  parallelFor(count, workers, kPixelsPerChunk,
              [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                  // The planes are column-major whatever the picture's strides are: with height
                  // 100, i = 250 is row 50 of column 2. encodePicture describes them with
                  // PictureLayout::columnMajor to match.
                  const std::size_t y = i % height;
                  const std::size_t x = i / height;
                  const double* const at = picture + y * layout.row + x * layout.column;
                  const double r = at[0];
                  const double g = at[layout.channel];
                  const double b = at[2 * layout.channel];
                  // The three planes lie one after another, count values each. As the matrix is
                  // orthonormal, squared error in the planes equals squared error in the colours
                  // before samples are finished, so the channels can be judged separately.
                  planes[i] = ((r + g) + b) / root3;
                  planes[count + i] = (r - b) / root2;
                  planes[2 * count + i] = ((r - 2.0 * g) + b) / root6;
                }
              });
  (void)execution;
}

// Every block of every channel from its numbers: dequantised, inverted, cut to the picture.
void reconstruct(CodecState& state, const StreamHeader& header, const PictureOut& picture) {
  const BlockGrid grid = BlockGrid::of(header);
  const Candidates& candidates = state.candidates;
  const std::size_t M = candidates.size();
  // An opponent pixel needs all three planes at once to return to colours, so those channels are
  // rebuilt together; otherwise each channel goes alone.
  const std::size_t group = header.colour == Colour::kOpponent ? 3 : 1;
  const std::size_t perWorker = blockScratchSize(candidates);
  for (std::size_t channel = 0; channel < header.channels; channel += group) {
    parallelFor(
        grid.count(), state.workers, kBlocksPerChunk,
        [&](std::size_t slot, std::size_t begin, std::size_t end) {
          // Reuses the encoder's scratch with the same division: four runs of M values, here the
          // coefficients and up to three blocks, then the transform's own scratch.
          double* const coefficients = state.blockScratch.data() + slot * perWorker;
          double* const scratch = coefficients + 4 * M;
          double* blocks[3] = {coefficients + M, coefficients + 2 * M, coefficients + 3 * M};
          for (std::size_t b = begin; b < end; ++b) {
            for (std::size_t c = 0; c < group; ++c) {
              // Blocks are numbered channel by channel, so channel 2 of a picture with 100 blocks
              // a channel starts at 200.
              const std::size_t at = (channel + c) * state.blocks + b;
              const std::uint16_t chosen = state.info.data()[at].candidate;
              // A block without a coded candidate has nothing but its first coefficient, for which
              // every candidate gives the same pixels, so 0 serves as well as any other.
              const std::size_t candidate = chosen == kNoCandidate ? 0 : chosen;
              dequantiseBlock(state.q.data() + at * M, M, header.step[channel + c], header.offset,
                              coefficients);
              candidates.inverse(candidate, coefficients, blocks[c], scratch);
            }
            putBlock(blocks, header, b / grid.across, b % grid.across, channel, picture);
          }
        });
    // Returns with the picture partly written; the caller has to ask callStopped() itself.
    if (callStopped()) {
      return;
    }
  }
}

}  // namespace

bool Coding::prepare(const StreamHeader& header, const double* given) {
  const std::size_t h = header.patchHeight;
  const std::size_t w = header.patchWidth;
  const std::size_t M = h * w;
  const double* tableValues = given;
  // Without a given table the built-in scans are made into this object's own table. A given one is
  // only read during this call, since the candidates keep their own indices.
  if (tableValues == nullptr) {
    std::size_t entries = 0;
    if (!multiplySizes(M, header.directions, entries) || !table.allocateUnfilled(entries) ||
        !builtinScans(h, w, header.directions, table.data())) {
      return false;
    }
    tableValues = table.data();
  }
  // Must come before the layout and the settings, which need the number of candidates and the
  // facts found while preparing them.
  if (!candidates.prepare(tableValues, header.directions, h, w, header.level, header.wholeBlocks)) {
    return false;
  }
  layout.prepare(M, candidates.count());
  // The settings point at this object's layout and into its candidates, so it must stay where it
  // is, neither copied nor moved, while they are in use.
  settings = BlockSettings{&layout,
                           M,
                           candidates.count(),
                           candidates.families(),
                           candidates.flatNeedsNoCandidate(),
                           candidates.references()};
  return true;
}

bool CodecState::prepare(const StreamHeader& header, const double* given,
                         const Execution& execution) {
  if (!Coding::prepare(header, given)) {
    return false;
  }
  const std::size_t M = candidates.size();
  // Blocks of one channel, which is also the stride between channels in q, info and chosen.
  blocks = header.blocksDown() * header.blocksAcross();
  std::size_t values = 0;
  std::size_t all = 0;
  // Each product is checked before it sizes a buffer. Once blocks * M * channels fits, blocks *
  // channels fits too.
  if (!multiplySizes(blocks, M, values) || !multiplySizes(values, header.channels, all) ||
      !q.allocateUnfilled(all) || !info.allocateUnfilled(blocks * header.channels)) {
    return false;
  }
  // Fixed before the buffers below, which hold one part for each worker and are indexed by slot.
  workers = workersFor(execution.threads, values, std::size_t{1} << 14);
  std::size_t scratch = 0;
  std::size_t modelCount = 0;
  if (!multiplySizes(workers, blockScratchSize(candidates), scratch) ||
      !blockScratch.allocate(scratch) || !multiplySizes(workers, layout.count, modelCount) ||
      !models.allocateUnfilled(modelCount)) {
    return false;
  }
  // Only opponent colours need planes of their own; otherwise the channels are read straight from
  // the picture.
  if (header.colour == Colour::kOpponent) {
    std::size_t pixels = 0;
    if (!multiplySizes(header.height, header.width, pixels) ||
        !planes.allocateUnfilled(3 * pixels)) {
      return false;
    }
  }
  return true;
}

std::uint64_t largestSizeFor(double step) {
  constexpr double kMost = 9007199254740992.0;  // 2^53: the quantiser's sizes
  // A quotient of 1000.7 gives 1000 - 1 = 999, one whole size below the limit.
  const double most = std::floor(kLargestBlockValue / step) - 1.0;
  // Written as a negation so that a NaN or an infinite quotient also ends at 2^53, since
  // converting either to an integer is undefined. A quotient under 1 gives -1 and so 0.
  return !(most < kMost) ? static_cast<std::uint64_t>(kMost)
         : most < 0.0    ? 0
                         : static_cast<std::uint64_t>(most);
}

void putBlock(const double* const* blocks, const StreamHeader& header, std::size_t by,
              std::size_t bx, std::size_t channel, const PictureOut& picture) {
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t y0 = by * grid.h;
  const std::size_t x0 = bx * grid.w;
  // Blocks at the lower and right edges may reach past the picture, and the surplus is dropped:
  // with height 100 and blocks of 8, block row 12 starts at 96 and stores 4 rows.
  const std::size_t rows = y0 + grid.h < grid.height ? grid.h : grid.height - y0;
  const std::size_t columns = x0 + grid.w < grid.width ? grid.w : grid.width - x0;
  const PictureLayout& L = picture.layout;
  const auto store = [&](std::size_t at, double value) {
    value = finishSample(value, header);
    if (picture.bytes != nullptr) {
      // The cast drops the fraction and does not clamp, so finishSample must already have brought
      // the value into the range of a byte.
      picture.bytes[at] = static_cast<std::uint8_t>(value);
    } else {
      picture.values[at] = value;
    }
  };
  // A single channel is stored here, from blocks[0] alone; channel picks its place in the picture.
  if (header.colour != Colour::kOpponent) {
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t r = 0; r < rows; ++r) {
        store((y0 + r) * L.row + (x0 + c) * L.column + channel * L.channel,
              blocks[0][r + c * grid.h]);
      }
    }
    return;
  }
  // Back from opponent colours by the transpose of toOpponent's matrix.
  const double root3 = std::sqrt(3.0);
  const double root2 = std::sqrt(2.0);
  const double root6 = std::sqrt(6.0);
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t i = r + c * grid.h;
      // Each plane is divided by its root once and then shared by the three colours. A grey pixel
      // of 100 has 300 / sqrt 3 in the first plane and 0 in the others, so o1 = 100 and all three
      // colours return to 100.
      const double o1 = blocks[0][i] / root3;
      const double o2 = blocks[1][i] / root2;
      const double o3 = blocks[2][i] / root6;
      const std::size_t at = (y0 + r) * L.row + (x0 + c) * L.column;
      store(at, (o1 + o2) + o3);
      store(at + L.channel, o1 - 2.0 * o3);
      store(at + 2 * L.channel, (o1 - o2) + o3);
    }
  }
}

bool EncodeWorkspace::allocate(const EncodeCall& call, const Execution& execution) {
  // A copy, because builtinTable may change below while the caller's header stays as it was. What
  // goes into the stream comes from this copy.
  header = call.header;
  streamTable = call.table;
  if (call.table != nullptr) {
    // A table that is the built-in scans is named, not written out.
    const std::size_t entries = header.patchHeight * header.patchWidth * header.directions;
    ScratchArray<double> builtin;
    if (!builtin.allocateUnfilled(entries) ||
        !builtinScans(header.patchHeight, header.patchWidth, header.directions, builtin.data())) {
      return false;
    }
    // Compared byte for byte, so a table differing in a single entry is written out in full. On a
    // match streamTable is null and the header's flag alone stands for the table.
    if (std::memcmp(builtin.data(), call.table, entries * sizeof(double)) == 0) {
      header.builtinTable = true;
      streamTable = nullptr;
    } else {
      header.builtinTable = false;
    }
  }
  // Comes before the buffers below, whose sizes depend on the blocks, workers and contexts it
  // sets. It takes the caller's table even when that matched, as the values are the same.
  if (!state.prepare(header, call.table, execution)) {
    return false;
  }
  const std::size_t M = state.candidates.size();
  const std::size_t channels = call.header.channels;
  const std::size_t slices = call.header.slices();
  const std::size_t contexts = state.layout.count;
  // The snapshots, counts and costs cover one channel and are used again for the next, so channels
  // must be chosen one after another. chosen and lengths cover all channels.
  if (!chosen.allocateUnfilled(state.blocks * channels) ||
      !snapshot.allocateUnfilled(state.blocks) || !snapshotFirst.allocateUnfilled(state.blocks) ||
      !candidateQ.allocateUnfilled(state.workers * 2 * M) ||
      !counts.allocateUnfilled(slices * 2 * contexts) || !costs.allocateUnfilled(2 * contexts) ||
      !lengths.allocateUnfilled(channels * slices)) {
    return false;
  }
  // The nothrow form gives null on failure, reported as false like the other allocations. The
  // local slices hides the member, hence this->.
  this->slices.reset(new (std::nothrow) ByteBuffer[channels * slices]);
  return this->slices != nullptr;
}

// The workspace must have been allocated for the same call. False means a stop or a failed buffer,
// and the outputs may then be incomplete.
bool encodePicture(const EncodeCall& call, EncodeWorkspace& workspace, const EncodeOutputs& outputs,
                   const Execution& execution) {
  CodecState& state = workspace.state;
  const StreamHeader& header = workspace.header;
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t M = state.candidates.size();
  const bool opponent = header.colour == Colour::kOpponent;
  if (opponent) {
    toOpponent(call.picture, call.layout, header.height, header.width, state.planes.data(),
               execution, state.workers);
  }
  for (std::size_t channel = 0; channel < header.channels; ++channel) {
    if (callStopped()) {
      return false;
    }
    // For an interleaved or planar picture alike, a channel is the same strides from a shifted
    // start; opponent channels start a whole plane apart.
    const double* const plane = opponent
                                    ? state.planes.data() + channel * header.height * header.width
                                    : call.picture + channel * call.layout.channel;
    const PictureLayout layout =
        opponent ? PictureLayout::columnMajor(header.height, header.width) : call.layout;
    chooseCandidates(call, workspace, channel, plane, layout);
  }
  // The last channel's choice may have been cut short, so nothing is coded before this check.
  if (callStopped()) {
    return false;
  }
  // The slices, side by side, each with fresh models.
  const std::size_t slices = grid.slices();
  // Tasks are numbered channel by channel: with 4 slices, task 6 is slice 2 of channel 1. The
  // lengths and the stream keep this order.
  const std::size_t tasks = header.channels * slices;
  const std::size_t contexts = state.layout.count;
  StopRequest* const stop = currentStopRequest();
  parallelFor(tasks, std::min(state.workers, tasks), 1,
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                BitModel* const models = state.models.data() + slot * contexts;
                for (std::size_t task = begin; task < end; ++task) {
                  const std::size_t channel = task / slices;
                  // A slot codes many slices in turn, so its models are reset for each one. A
                  // slice's bytes then depend neither on the worker nor on the slices coded before
                  // it.
                  std::fill(models, models + contexts, BitModel(header.adaptation()));
                  RangeEncoder encoder(workspace.slices[task]);
                  EncodingCoder coder{&encoder, models};
                  codeSlice(coder, state.settings, grid, task % slices,
                            state.q.data() + channel * state.blocks * M,
                            state.info.data() + channel * state.blocks,
                            workspace.chosen.data() + channel * state.blocks, stop, slot);
                  // Must come before the sizes are read below, so that the slice's bytes are all
                  // in its buffer.
                  encoder.finish();
                }
              });
  if (callStopped()) {
    return false;
  }
  std::size_t total = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    // Checked after the parallel part, so a buffer that failed in any worker ends the call before
    // its length is used.
    if (!workspace.slices[task].complete()) {
      return false;
    }
    workspace.lengths.data()[task] = workspace.slices[task].size();
    total += workspace.slices[task].size();
  }
  ByteBuffer& stream = workspace.stream;
  // The header carries the slice lengths, so it can be written only once every slice is finished.
  writeHeader(header, workspace.streamTable, workspace.lengths.data(), stream);
  if (!stream.reserve(stream.size() + total)) {
    return false;
  }
  for (std::size_t task = 0; task < tasks; ++task) {
    stream.append(workspace.slices[task].data(), workspace.slices[task].size());
  }
  if (!stream.complete()) {
    return false;
  }
  // Comes last, when the header and all slices are in place, as no byte may be added after the
  // seal.
  sealStream(stream);
  // Rebuilt from the quantised numbers that were just coded, not from the source picture, and only
  // if the caller gave somewhere to put it.
  if (outputs.reconstruction.values != nullptr || outputs.reconstruction.bytes != nullptr) {
    reconstruct(state, header, outputs.reconstruction);
  }
  for (std::size_t channel = 0; channel < header.channels; ++channel) {
    const std::uint16_t* const chosen = workspace.chosen.data() + channel * state.blocks;
    const std::int64_t* const q = state.q.data() + channel * state.blocks * M;
    for (std::size_t b = 0; b < grid.count(); ++b) {
      const std::size_t by = b / grid.across;
      const std::size_t bx = b % grid.across;
      if (outputs.choices != nullptr) {
        const PictureLayout& L = outputs.choiceLayout;
        // Candidates are reported one-based, like the pixel numbers of the table: candidate 0
        // comes out as 1.
        outputs.choices[by * L.row + bx * L.column + channel * L.channel] =
            static_cast<double>(chosen[b]) + 1.0;
      }
      if (outputs.quantised != nullptr) {
        const PictureLayout& L = outputs.quantisedLayout;
        // The strides of quantisedLayout count blocks, so the whole offset is multiplied by M:
        // with M = 16, a block at offset 5 fills entries 80 to 95, in coding order.
        double* const to =
            outputs.quantised + (by * L.row + bx * L.column + channel * L.channel) * M;
        for (std::size_t j = 0; j < M; ++j) {
          to[j] = static_cast<double>(q[b * M + j]);
        }
      }
    }
  }
  // reconstruct returns early on a stop without saying so, hence the last check.
  return !callStopped();
}

}  // namespace brivel::codec
