// SPDX-License-Identifier: BSD-3-Clause
// The codec's work over checked calls (codec_contract.hpp).
//
// Encoding: the picture (each channel, in opponent colours when asked) is cut into h-by-w
// blocks that tile it, the last row and column of blocks reaching past the picture's edge
// with its edge pixels repeated. Every block takes a candidate (choice.hpp), its
// coefficients are quantised (the first with plain rounding and no offset, the others with
// the call's rounding and offset) and coded (block_code.hpp), slice by slice: bands of
// whole rows of blocks, each coded on its own, so that slices are coded and decoded side by
// side. The reconstruction is what the decoder computes from the same numbers.
//
// Decoding reads the stream's slices, then dequantises and inverts every block.
// Work is split over threads by slice or by block; the bytes and the pictures do not depend
// on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/codec/block_code.hpp"
#include "core/codec/candidates.hpp"
#include "core/codec/codec_contract.hpp"
#include "core/coder/byte_buffer.hpp"
#include "core/coder/range_coder.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel::codec {

// The doubles of a worker's block scratch: four blocks' worth (a block and the coefficients
// the choice compares, or the coefficients and the three blocks of a pixel's channels), then
// what the candidates' transforms need.
inline std::size_t blockScratchSize(const Candidates& candidates) {
  return 4 * candidates.size() + candidates.scratchSize();
}

// What the two ends of a stream share: its candidates, the contexts and a block's settings.
struct Coding {
  Candidates candidates;
  ContextLayout layout;
  BlockSettings settings;
  ScratchArray<double> table;  // the built-in scans, unless the stream has a table of its own

  // `table`: the stream's M-by-D table, or null for the built-in scans.
  bool prepare(const StreamHeader& header, const double* table);
};

// A decoded picture: `values` (doubles) or `bytes` (a stream of bytes), one of them.
struct PictureOut {
  double* values = nullptr;
  std::uint8_t* bytes = nullptr;
  PictureLayout layout;
};

// The encoder's: every block's numbers, and the opponent planes it codes.
struct CodecState : Coding {
  ScratchArray<double> planes;        // opponent colours: 3 planes, column-major
  ScratchArray<std::int64_t> q;       // channel by channel, block by block, M each
  ScratchArray<BlockInfo> info;       // channel by channel, block by block
  ScratchArray<double> blockScratch;  // per worker: blockScratchSize(candidates) doubles
  ScratchArray<BitModel> models;      // per worker: a model a context
  std::size_t workers = 1;
  std::size_t blocks = 0;  // a channel's

  bool prepare(const StreamHeader& header, const double* table, const Execution& execution);
};

struct EncodeWorkspace {
  CodecState state;
  // The call's header, with the table named built in when it is the built-in scans.
  StreamHeader header;
  const double* streamTable = nullptr;  // the table the stream holds, or null
  ScratchArray<std::uint16_t> chosen;   // channel by channel, block by block
  ScratchArray<BlockInfo> snapshot;     // a channel's, between half passes
  ScratchArray<std::int64_t> snapshotFirst;
  ScratchArray<std::int64_t> candidateQ;  // per worker: 2 * M
  ScratchArray<std::uint64_t> counts;     // per slice: 2 per context
  ScratchArray<double> costs;             // 2 per context
  ScratchArray<std::size_t> lengths;      // channels * slices
  std::unique_ptr<ByteBuffer[]> slices;   // channels * slices
  ByteBuffer stream;

  bool allocate(const EncodeCall& call, const Execution& execution);
};

// What an encoding gives beside its stream, each where it is not null.
struct EncodeOutputs {
  PictureOut reconstruction;      // the decoder's picture
  double* choices = nullptr;      // every block's candidate, from 1
  PictureLayout choiceLayout;     // block (by, bx) of channel c in `choices`
  double* quantised = nullptr;    // every block's M quantised coefficients, coding order
  PictureLayout quantisedLayout;  // where block (by, bx) of channel c starts, in blocks
};

// Encodes into workspace.stream. False when the stream's memory ran out (or the call was
// stopped).
bool encodePicture(const EncodeCall& call, EncodeWorkspace& workspace, const EncodeOutputs& outputs,
                   const Execution& execution);

// Decoding holds no more than a small multiple of the picture it gives: a worker decodes
// a slice block by block, turning every block into pixels as soon as it is read, and keeps of
// the row of blocks above only what the contexts read (RowNeighbour); opponent colours are
// decoded three channels at once, block by block, so no plane of doubles is kept. Workers are
// as many as the picture's size pays for.
struct DecodeWorkspace {
  Coding coding;
  std::size_t workers = 1;
  std::size_t group = 1;          // channels decoded together: 3 in opponent colours, else 1
  std::size_t rowBlocks = 0;      // blocks of the row above a worker keeps (0: one-row slices)
  ScratchArray<BitModel> models;  // per worker: group * layout.count
  ScratchArray<double> blocks;    // per worker: group * M + blockScratchSize
  ScratchArray<std::int64_t> q;   // per worker: group * 2 * M (a block, its left one)
  ScratchArray<std::uint8_t> rowSizes;  // per worker: group * rowBlocks * M
  ScratchArray<std::int64_t> rowFirst;  // per worker: group * rowBlocks
  ScratchArray<BlockInfo> rowInfo;      // per worker: group * rowBlocks
  ScratchArray<std::size_t> offsets;    // channels * slices + 1
  ScratchArray<std::uint8_t> faults;    // per task: 0, or 1 + the damaged channel

  // `outputBytes`: the size of the picture the call gives, which bounds the workers.
  bool allocate(const DecodeCall& call, std::size_t outputBytes, const Execution& execution);
};

// The first damaged slice, or none: channel and slice, from 0.
struct SliceFault {
  bool found = false;
  std::size_t channel = 0;
  std::size_t slice = 0;
};

// Decodes into `picture` (height * width * channels values); on a fault the picture is
// incomplete and the fault says where. A slice is refused as soon as its decoder reads past
// its end, or finds what no encoder writes.
SliceFault decodeStream(const DecodeCall& call, DecodeWorkspace& workspace,
                        const PictureOut& picture, const Execution& execution);

// The largest quantised size a channel of `step` may hold: its coefficients then stay below
// kLargestBlockValue, which every candidate's inverse transforms without overflow.
std::uint64_t largestSizeFor(double step);

// Block (by, bx)'s pixels inside the picture, from `blocks`: the column-major h-by-w block of
// channel `channel` alone, or in opponent colours the three channels' blocks, turned into
// RGB. Samples as the stream wants them (finishSample).
void putBlock(const double* const* blocks, const StreamHeader& header, std::size_t by,
              std::size_t bx, std::size_t channel, const PictureOut& picture);

}  // namespace brivel::codec
