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

// Turns pictures into streams and streams back into pictures, both around one CodecState that
// holds the quantised values and block facts of all channels. Encoding converts the colours if
// asked, chooses candidates channel by channel, codes the slices in parallel into separate
// buffers, and joins them behind a header that carries their lengths. Decoding turns those lengths
// into offsets, decodes the slices in parallel and rebuilds the picture with the same reconstruct
// the encoder uses for its own output. The workspace's allocate must have succeeded before either
// runs, as it sizes the buffers and prepares the transforms.
constexpr std::size_t kBlocksPerChunk = 64;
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
                  // Planes are column-major whatever the picture's strides: with a height of 4, i
                  // = 6 is row 2, column 1. The three planes lie one after another, count values
                  // each.
                  const std::size_t y = i % height;
                  const std::size_t x = i / height;
                  const double* const at = picture + y * layout.row + x * layout.column;
                  const double r = at[0];
                  const double g = at[layout.channel];
                  const double b = at[2 * layout.channel];
                  // A grey pixel with all three samples v gives sqrt 3 times v here and 0 in the
                  // other two planes.
                  planes[i] = ((r + g) + b) / root3;
                  planes[count + i] = (r - b) / root2;
                  planes[2 * count + i] = ((r - 2.0 * g) + b) / root6;
                }
              });
  (void)execution;
}

void fromOpponent(const double* planes, std::size_t height, std::size_t width,
                  const StreamHeader& header, double* picture, const PictureLayout& layout,
                  std::size_t workers) {
  const double root3 = std::sqrt(3.0);
  const double root2 = std::sqrt(2.0);
  const double root6 = std::sqrt(6.0);
  const std::size_t count = height * width;
  parallelFor(
      count, workers, kPixelsPerChunk, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          // Dividing by the roots first leaves plain sums for the transpose. The pixel 3, 0, 0 has
          // 1, 1.5 and 0.5 here, which give back 3, 1 - 1 = 0 and 1 - 1.5 + 0.5 = 0.
          const double o1 = planes[i] / root3;
          const double o2 = planes[count + i] / root2;
          const double o3 = planes[2 * count + i] / root6;
          double* const at = picture + (i % height) * layout.row + (i / height) * layout.column;
          at[0] = finishSample((o1 + o2) + o3, header);
          at[layout.channel] = finishSample(o1 - 2.0 * o3, header);
          at[2 * layout.channel] = finishSample((o1 - o2) + o3, header);
        }
      });
}

// Every block of every channel from its numbers: dequantised, inverted, cut to the picture.
// In opponent colours the channels go to the planes first, then back to RGB.
void reconstruct(CodecState& state, const StreamHeader& header, double* picture,
                 const PictureLayout& layout) {
  const BlockGrid grid = BlockGrid::of(header);
  const Candidates& candidates = state.candidates;
  const std::size_t M = candidates.size();
  const bool opponent = header.colour == Colour::kOpponent;
  const std::size_t perWorker = blockScratchSize(candidates);
  for (std::size_t channel = 0; channel < header.channels; ++channel) {
    const std::int64_t* const q = state.q.data() + channel * state.blocks * M;
    const BlockInfo* const info = state.info.data() + channel * state.blocks;
    const double step = header.step[channel];
    // Without opponent colours the blocks go straight into the caller's picture at the channel's
    // offset; otherwise into the state's plane, which replaces what the encoder had put there.
    double* const plane = opponent ? state.planes.data() + channel * header.height * header.width
                                   : picture + channel * layout.channel;
    const PictureLayout to =
        opponent ? PictureLayout::columnMajor(header.height, header.width) : layout;
    parallelFor(grid.count(), state.workers, kBlocksPerChunk,
                [&](std::size_t slot, std::size_t begin, std::size_t end) {
                  double* const coefficients = state.blockScratch.data() + slot * perWorker;
                  double* const block = coefficients + M;
                  double* const scratch = block + 2 * M;
                  for (std::size_t b = begin; b < end; ++b) {
                    // A block that coded no candidate is rebuilt with candidate 0. This rests on
                    // flatNeedsNoCandidate, which tells the block coder whether all candidates
                    // give the same block from a first coefficient alone.
                    const std::size_t candidate =
                        info[b].candidate == kNoCandidate ? 0 : info[b].candidate;
                    dequantiseBlock(q + b * M, M, step, header.offset, coefficients);
                    candidates.inverse(candidate, coefficients, block, scratch);
                    const std::size_t y0 = (b / grid.across) * grid.h;
                    const std::size_t x0 = (b % grid.across) * grid.w;
                    // Blocks at the right and lower edges can reach past the picture, and what
                    // lies outside is dropped. With a height of 10 and blocks 4 high, the third
                    // row starts at y0 = 8 and writes two of its rows.
                    for (std::size_t c = 0; c < grid.w && x0 + c < grid.width; ++c) {
                      for (std::size_t r = 0; r < grid.h && y0 + r < grid.height; ++r) {
                        // Opponent values are not finished here: finishSample belongs to RGB
                        // samples and is applied once, after fromOpponent.
                        const double value = block[r + c * grid.h];
                        plane[(y0 + r) * to.row + (x0 + c) * to.column] =
                            opponent ? value : finishSample(value, header);
                      }
                    }
                  }
                });
    // The picture may be partly written at this point, or untouched in opponent colours, as the
    // way back to RGB has not run.
    if (callStopped()) {
      return;
    }
  }
  if (opponent) {
    fromOpponent(state.planes.data(), header.height, header.width, header, picture, layout,
                 state.workers);
  }
}

}  // namespace

// Builds what encoding and decoding share. The candidates come first, as the layout needs their
// count and the settings point into them. A false return leaves the state half prepared and not
// fit for use.
bool CodecState::prepare(const StreamHeader& header, const double* given,
                         const Execution& execution) {
  const std::size_t h = header.patchHeight;
  const std::size_t w = header.patchWidth;
  const std::size_t M = h * w;
  const double* tableValues = given;
  // Without a given table the built-in scans are written to the state's own. The decoder passes a
  // pointer into that same table, so it must not be allocated again when a table is given.
  if (tableValues == nullptr) {
    std::size_t entries = 0;
    if (!multiplySizes(M, header.directions, entries) || !table.allocateUnfilled(entries) ||
        !builtinScans(h, w, header.directions, table.data())) {
      return false;
    }
    tableValues = table.data();
  }
  if (!candidates.prepare(tableValues, header.directions, h, w, header.level, header.dct,
                          header.haar2d)) {
    return false;
  }
  layout.prepare(M, candidates.count());
  // The settings keep pointers to layout and to the arrays inside candidates, so the state must
  // stay where it is after this call, and preparing either of them again calls for new settings.
  settings = BlockSettings{&layout,
                           M,
                           candidates.count(),
                           candidates.families(),
                           candidates.flatNeedsNoCandidate(),
                           candidates.references()};
  blocks = header.blocksDown() * header.blocksAcross();
  std::size_t values = 0;
  std::size_t all = 0;
  // The products are checked one by one, and the count of info entries needs no check of its own:
  // blocks times channels is no more than all, which has just been found to fit.
  if (!multiplySizes(blocks, M, values) || !multiplySizes(values, header.channels, all) ||
      !q.allocateUnfilled(all) || !info.allocateUnfilled(blocks * header.channels)) {
    return false;
  }
  // The number of workers is fixed here for the life of the buffers. Scratch and models are cut by
  // slot, so later parallel runs that use them must not have more workers than this.
  workers = workersFor(execution.threads, values, std::size_t{1} << 14);
  std::size_t scratch = 0;
  std::size_t modelCount = 0;
  if (!multiplySizes(workers, blockScratchSize(candidates), scratch) ||
      !blockScratch.allocate(scratch) || !multiplySizes(workers, layout.count, modelCount) ||
      !models.allocateUnfilled(modelCount)) {
    return false;
  }
  // Three planes, whatever header.channels says: toOpponent and fromOpponent work on three.
  if (header.colour == Colour::kOpponent) {
    std::size_t pixels = 0;
    if (!multiplySizes(header.height, header.width, pixels) ||
        !planes.allocateUnfilled(3 * pixels)) {
      return false;
    }
  }
  return true;
}

bool EncodeWorkspace::allocate(const EncodeCall& call, const Execution& execution) {
  // A copy, because the builtinTable flag may have to change below while the call's header stays
  // as given.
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
    // The comparison is of bytes, so the table is left out of the stream only if the decoder can
    // build exactly the same numbers itself.
    if (std::memcmp(builtin.data(), call.table, entries * sizeof(double)) == 0) {
      header.builtinTable = true;
      streamTable = nullptr;
    } else {
      header.builtinTable = false;
    }
  }
  // The given table is used here even when the stream will just name the built-in one, as the two
  // have then been found equal.
  if (!state.prepare(header, call.table, execution)) {
    return false;
  }
  const std::size_t M = state.candidates.size();
  const std::size_t channels = call.header.channels;
  const std::size_t slices = call.header.slices();
  const std::size_t contexts = state.layout.count;
  // The snapshots have room for one channel, since channels are chosen one after another.
  // candidateQ holds two runs of M for each worker, as scratchOf cuts it, and counts two counters
  // for each context of each slice.
  if (!chosen.allocateUnfilled(state.blocks * channels) ||
      !snapshot.allocateUnfilled(state.blocks) || !snapshotFirst.allocateUnfilled(state.blocks) ||
      !candidateQ.allocateUnfilled(state.workers * 2 * M) ||
      !counts.allocateUnfilled(slices * 2 * contexts) || !costs.allocateUnfilled(2 * contexts) ||
      !lengths.allocateUnfilled(channels * slices)) {
    return false;
  }
  // One buffer for each slice of each channel, so workers can write without sharing. The nothrow
  // form turns a failed allocation into a false return; this-> is needed because the local slices
  // hides the member.
  this->slices.reset(new (std::nothrow) ByteBuffer[channels * slices]);
  return this->slices != nullptr;
}

// The order matters: choosing fills q and chosen for all channels, coding then reads them, and the
// header can be written only once all slice lengths are known. Returns false on a stop as well as
// on failure, and the stream and outputs may be incomplete then.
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
    const double* const plane = opponent
                                    ? state.planes.data() + channel * header.height * header.width
                                    : call.picture + channel * call.layout.channel;
    const PictureLayout layout =
        opponent ? PictureLayout::columnMajor(header.height, header.width) : call.layout;
    chooseCandidates(call, workspace, channel, plane, layout);
  }
  if (callStopped()) {
    return false;
  }
  // The slices, side by side, each with fresh models.
  const std::size_t slices = grid.slices();
  const std::size_t tasks = header.channels * slices;
  const std::size_t contexts = state.layout.count;
  parallelFor(tasks, std::min(state.workers, tasks), 1,
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                BitModel* const models = state.models.data() + slot * contexts;
                for (std::size_t task = begin; task < end; ++task) {
                  // Tasks run through the slices of one channel before the next: with 3 slices,
                  // task 7 is channel 2, slice 1.
                  const std::size_t channel = task / slices;
                  // Without this reset a slice would depend on what its worker had coded before,
                  // and the decoder, which shares out the slices on its own, could not follow.
                  std::fill(models, models + contexts, BitModel(header.adaptation()));
                  RangeEncoder encoder(workspace.slices[task]);
                  EncodingCoder coder{&encoder, models};
                  codeSlice(coder, state.settings, grid, task % slices,
                            state.q.data() + channel * state.blocks * M,
                            state.info.data() + channel * state.blocks,
                            workspace.chosen.data() + channel * state.blocks);
                  encoder.finish();
                }
              });
  // After a stop some slices may not have been coded, so their lengths must not be used.
  if (callStopped()) {
    return false;
  }
  std::size_t total = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    // Tested before the size is taken, so the length of a buffer that is not complete does not get
    // into the header.
    if (!workspace.slices[task].complete()) {
      return false;
    }
    workspace.lengths.data()[task] = workspace.slices[task].size();
    total += workspace.slices[task].size();
  }
  ByteBuffer& stream = workspace.stream;
  writeHeader(header, workspace.streamTable, workspace.lengths.data(), stream);
  // Reserved after the header is written, so stream.size() already counts it.
  if (!stream.reserve(stream.size() + total)) {
    return false;
  }
  for (std::size_t task = 0; task < tasks; ++task) {
    // Appended in task order, the order of the lengths, as the decoder finds each slice by adding
    // up those before it.
    stream.append(workspace.slices[task].data(), workspace.slices[task].size());
  }
  if (!stream.complete()) {
    return false;
  }
  // Comes after the last append and the test for completeness, so it works on the whole stream.
  sealStream(stream);
  if (outputs.reconstruction != nullptr) {
    // In opponent colours this overwrites state.planes, the source the choice was made from, so it
    // has to wait until all channels are chosen and coded.
    reconstruct(state, header, outputs.reconstruction, call.layout);
  }
  for (std::size_t channel = 0; channel < header.channels; ++channel) {
    const std::uint16_t* const chosen = workspace.chosen.data() + channel * state.blocks;
    const std::int64_t* const q = state.q.data() + channel * state.blocks * M;
    for (std::size_t b = 0; b < grid.count(); ++b) {
      const std::size_t by = b / grid.across;
      const std::size_t bx = b % grid.across;
      if (outputs.choices != nullptr) {
        const PictureLayout& L = outputs.choiceLayout;
        // Candidates are reported one-based, like the table's pixel numbers: candidate 0 comes out
        // as 1. The value is taken from chosen, so a block whose candidate was not coded still
        // reports the one picked.
        outputs.choices[by * L.row + bx * L.column + channel * L.channel] =
            static_cast<double>(chosen[b]) + 1.0;
      }
      if (outputs.quantised != nullptr) {
        const PictureLayout& L = outputs.quantisedLayout;
        // The strides count blocks and each block takes M values in a row. With row = 1, column =
        // 4 and M = 16, block (2, 1) of the first channel starts at (2 + 4) * 16 = 96.
        double* const to =
            outputs.quantised + (by * L.row + bx * L.column + channel * L.channel) * M;
        for (std::size_t j = 0; j < M; ++j) {
          to[j] = static_cast<double>(q[b * M + j]);
        }
      }
    }
  }
  // Catches a stop during the reconstruction, which returns early without a result of its own.
  return !callStopped();
}

// A table carried by the stream is read into the state's own storage before prepare, which then
// uses it in place. For a built-in table the null pointer makes prepare build it.
bool DecodeWorkspace::allocate(const DecodeCall& call, const Execution& execution) {
  const StreamHeader& header = call.header;
  const double* table = nullptr;
  if (!header.builtinTable) {
    const std::size_t entries = header.patchHeight * header.patchWidth * header.directions;
    if (!state.table.allocateUnfilled(entries)) {
      return false;
    }
    readTable(call.stream, header, call.parts, state.table.data());
    table = state.table.data();
  }
  const std::size_t tasks = header.channels * header.slices();
  // One offset more than there are slices, so the end of the last one is stored too.
  return state.prepare(header, table, execution) && offsets.allocateUnfilled(tasks + 1) &&
         faults.allocate(tasks);
}

SliceFault decodeStream(const DecodeCall& call, DecodeWorkspace& workspace, double* picture,
                        const PictureLayout& layout, const Execution& execution) {
  (void)execution;
  CodecState& state = workspace.state;
  const StreamHeader& header = call.header;
  const BlockGrid grid = BlockGrid::of(header);
  const std::size_t M = state.candidates.size();
  const std::size_t slices = grid.slices();
  const std::size_t tasks = header.channels * slices;
  std::size_t* const offsets = workspace.offsets.data();
  // The lengths are read one place up, so the running sum can turn them into offsets in place.
  // Lengths 5, 7, 3 become 0, 5, 12, 15, and slice 1 is the bytes from 5 up to 12.
  readLengths(call.stream, header, call.parts, offsets + 1);
  offsets[0] = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    offsets[task + 1] += offsets[task];
  }
  const std::uint8_t* const data = call.stream + call.parts.dataAt;
  const std::size_t contexts = state.layout.count;
  std::uint8_t* const faults = workspace.faults.data();
  parallelFor(tasks, std::min(state.workers, tasks), 1,
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                BitModel* const models = state.models.data() + slot * contexts;
                for (std::size_t task = begin; task < end; ++task) {
                  const std::size_t channel = task / slices;
                  // Must match the encoder's start: the same adaptation and fresh models for each
                  // slice, or the decoded bits drift from the coded ones.
                  std::fill(models, models + contexts, BitModel(header.adaptation()));
                  RangeDecoder decoder(data + offsets[task], offsets[task + 1] - offsets[task]);
                  DecodingCoder coder{&decoder, models};
                  const bool coded = codeSlice(coder, state.settings, grid, task % slices,
                                               state.q.data() + channel * state.blocks * M,
                                               state.info.data() + channel * state.blocks, nullptr);
                  // A slice passes only if codeSlice accepts it, the coder has met no fault and
                  // the decoder ends exactly where the slice's bytes do. Each task writes its own
                  // entry, so the workers need no lock.
                  faults[task] = coded && !coder.faulted && decoder.endsExactly() ? 0 : 1;
                }
              });
  SliceFault fault;
  // After a stop some entries of faults may not have been written, so they are not looked at. The
  // picture has not been touched yet.
  if (callStopped()) {
    return fault;
  }
  // Going in task order reports the first faulty slice of the lowest channel, whichever worker
  // came to a fault first.
  for (std::size_t task = 0; task < tasks; ++task) {
    if (faults[task] != 0) {
      fault.found = true;
      fault.channel = task / slices;
      fault.slice = task % slices;
      return fault;
    }
  }
  // Reached only when all slices are sound, so a faulty stream leaves the caller's picture as it
  // was.
  reconstruct(state, header, picture, layout);
  return fault;
}

}  // namespace brivel::codec
