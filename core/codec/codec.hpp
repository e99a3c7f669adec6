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
// the choice compares), then what the candidates' transforms need.
inline std::size_t blockScratchSize(const Candidates& candidates) {
  return 4 * candidates.size() + candidates.scratchSize();
}

// What encoding and decoding share: the candidates, the contexts, and every block's numbers.
struct CodecState {
  Candidates candidates;
  ContextLayout layout;
  BlockSettings settings;
  ScratchArray<double> table;         // the built-in scans, or a stream's own table
  ScratchArray<double> planes;        // opponent colours: 3 planes, column-major
  ScratchArray<std::int64_t> q;       // channel by channel, block by block, M each
  ScratchArray<BlockInfo> info;       // channel by channel, block by block
  ScratchArray<double> blockScratch;  // per worker: blockScratchSize(candidates) doubles
  ScratchArray<BitModel> models;      // per worker: a model a context
  std::size_t workers = 1;
  std::size_t blocks = 0;  // a channel's

  // `table`: the stream's M-by-D table, or null for the built-in scans.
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
  double* reconstruction = nullptr;  // the decoder's picture, in the call's layout
  double* choices = nullptr;         // every block's candidate, from 1
  PictureLayout choiceLayout;        // block (by, bx) of channel c in `choices`
  double* quantised = nullptr;       // every block's M quantised coefficients, coding order
  PictureLayout quantisedLayout;     // where block (by, bx) of channel c starts, in blocks
};

// Encodes into workspace.stream. False when the stream's memory ran out (or the call was
// stopped).
bool encodePicture(const EncodeCall& call, EncodeWorkspace& workspace, const EncodeOutputs& outputs,
                   const Execution& execution);

struct DecodeWorkspace {
  CodecState state;
  ScratchArray<std::size_t> offsets;  // channels * slices + 1
  ScratchArray<std::uint8_t> faults;  // per slice

  bool allocate(const DecodeCall& call, const Execution& execution);
};

// The first damaged slice, or none: channel and slice, from 0.
struct SliceFault {
  bool found = false;
  std::size_t channel = 0;
  std::size_t slice = 0;
};

// Decodes into `picture` (height * width * channels values in `layout`); on a fault the
// picture is incomplete and the fault says where.
SliceFault decodeStream(const DecodeCall& call, DecodeWorkspace& workspace, double* picture,
                        const PictureLayout& layout, const Execution& execution);

}  // namespace brivel::codec
