// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/codec_contract.hpp"

#include <cmath>
#include <cstring>

#include "core/base/truncate.hpp"
#include "core/blocks/block_contract.hpp"
#include "core/codec/candidates.hpp"
#include "core/codec/codec_settings.hpp"
#include "core/grid/paste_contract.hpp"
#include "core/rate/quantiser.hpp"

namespace brivel::codec {
namespace {

// Validates what an encoder or decoder is asked to do before any work starts, and words the faults
// of a stream's header. Encode settings pass through a chain of checks that stops at the first
// fault, and the call is written after the last one. The order matters: the patch sides bound the
// table's size, and the value checks make the later casts to integers well defined. Decoding hands
// the stream to parseHeader and keeps a pointer to its bytes.
bool fail(EncodeFault& fault, EncodeFault::Kind kind, std::size_t index = 0) {
  fault.kind = kind;
  fault.index = index;
  return false;
}

// The finite test is needed because an infinity equals its own truncation.
bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

}  // namespace

// On false, `fault` holds the first failed check and `call` is untouched. On true, `call` points
// at the caller's picture and table, which must stay alive as long as it is used, while the steps
// are copied into the header.
bool makeEncodeCall(const EncodeSettings& settings, EncodeCall& call, EncodeFault& fault) {
  using Kind = EncodeFault::Kind;
  // Clears the value, limit and channel too, which most kinds of fault do not set.
  fault = EncodeFault{};
  if (settings.channels != 1 && settings.channels != 3) {
    return fail(fault, Kind::kChannels);
  }
  if (settings.options.opponent && settings.channels != 3) {
    return fail(fault, Kind::kOpponent);
  }
  // The patch: as given, or square from the table's rows, or the default.
  std::size_t h = settings.options.patchHeight;
  std::size_t w = settings.options.patchWidth;
  // A height of 0 stands for the whole patch, so a width given with it is overwritten. A table of
  // 64 rows gives 8-by-8, and one without a whole side gives 0, which the next check refuses.
  if (h == 0) {
    h = w = settings.table != nullptr ? patchSide(settings.tableRows)
                                      : static_cast<std::size_t>(codec_setting::kPatch);
  }
  if (h < 1 || w < 1 || h > kMaxPatchSide || w > kMaxPatchSide) {
    return fail(fault, Kind::kPatch);
  }
  const std::size_t M = h * w;
  if (!isWhole(settings.options.directions) || settings.options.directions < 1 ||
      settings.options.directions > static_cast<double>(kMaxDirections)) {
    return fail(fault, Kind::kDirections);
  }
  const auto D = static_cast<std::size_t>(settings.options.directions);
  // With the rows equal to M, column d of the table starts at d * M, as the permutation check
  // below reads it.
  if (settings.table != nullptr && settings.tableRows != M) {
    return fail(fault, Kind::kTableRows);
  }
  for (std::size_t c = 0; c < settings.channels; ++c) {
    // The negated range also refuses NaN, which a plain test for values out of range would let
    // through. The same form is used for the rounding, offset and lambda.
    if (!(settings.steps[c] > 0.0 && settings.steps[c] <= kLargestStep)) {
      return fail(fault, Kind::kStep, c);
    }
  }
  if (!(settings.options.rounding >= 0.0 && settings.options.rounding <= 0.5)) {
    return fail(fault, Kind::kRounding);
  }
  if (!(settings.options.offset >= -0.5 && settings.options.offset <= 0.5)) {
    return fail(fault, Kind::kOffset);
  }
  if (settings.options.choice != codec_setting::kChoiceEnergy &&
      settings.options.choice != codec_setting::kChoiceRateDistortion) {
    return fail(fault, Kind::kChoice);
  }
  if (!(settings.options.lambda >= 0.0) || !std::isfinite(settings.options.lambda)) {
    return fail(fault, Kind::kLambda);
  }
  if (!isWhole(settings.options.iterations) || settings.options.iterations < 0 ||
      settings.options.iterations > 100) {
    return fail(fault, Kind::kIterations);
  }
  // Unlike the other whole numbers, k has no upper bound here, and an infinite k passes because it
  // equals its truncation.
  if (!(settings.options.k >= 1) || !(settings.options.k == std::trunc(settings.options.k))) {
    return fail(fault, Kind::kK);
  }
  // The range is tested before the cast, then the mask refuses bits that name no candidate. If the
  // mask were 5, a value of 2 would be in range and still be refused; 0 passes.
  if (!isWhole(settings.options.candidates) || settings.options.candidates < 0 ||
      settings.options.candidates > codecCandidateBits() ||
      (static_cast<unsigned>(settings.options.candidates) & ~codecCandidateBits()) != 0) {
    return fail(fault, Kind::kCandidates);
  }
  if (settings.options.clip &&
      (!std::isfinite(settings.options.clipLow) || !std::isfinite(settings.options.clipHigh) ||
       !(settings.options.clipLow <= settings.options.clipHigh))) {
    return fail(fault, Kind::kClip);
  }
  // Every table column a permutation of 1 .. M.
  if (settings.table != nullptr) {
    // One mark per pixel value. The side limits checked above keep M within this array.
    unsigned char seen[kMaxPatchSide * kMaxPatchSide];
    for (std::size_t d = 0; d < D; ++d) {
      std::memset(seen, 0, M);
      for (std::size_t j = 0; j < M; ++j) {
        const double entry = settings.table[d * M + j];
        // The tests run left to right, so the entry is known to be a whole number in 1 .. M before
        // it serves as an index. M such entries without a repeat are a permutation: for M = 4 the
        // column 1 3 3 2 fails at its third entry.
        if (!(entry >= 1 && entry <= static_cast<double>(M)) || entry != std::trunc(entry) ||
            seen[static_cast<std::size_t>(entry) - 1] != 0) {
          return fail(fault, Kind::kTableEntry, d);
        }
        seen[static_cast<std::size_t>(entry) - 1] = 1;
      }
    }
  }
  // Every pixel finite, and small enough that no coefficient of it reaches 2^53 steps nor
  // half of kLargestBlockValue: a coefficient is at most sqrt(M) times the largest pixel
  // (sqrt(3) more in opponent colours), and its quantised value then comes back, with room
  // for rounding and the offset, below what the decoder takes (largestSizeFor).
  double smallest = settings.steps[0];
  // One limit serves all channels, so the finest step decides it.
  for (std::size_t c = 1; c < settings.channels; ++c) {
    smallest = settings.steps[c] < smallest ? settings.steps[c] : smallest;
  }
  // An 8-by-8 patch gives a growth of 8, or about 13.9 in opponent colours, so the largest pixel
  // allowed is the tighter bound divided by that.
  const double growth =
      std::sqrt(static_cast<double>(M)) * (settings.options.opponent ? std::sqrt(3.0) : 1.0);
  const double limit =
      std::fmin(smallest * (kQuantisedLimit / 8.0), kLargestBlockValue / 2) / growth;
  const PictureLayout& L = settings.layout;
  for (std::size_t c = 0; c < settings.channels; ++c) {
    for (std::size_t x = 0; x < settings.width; ++x) {
      for (std::size_t y = 0; y < settings.height; ++y) {
        // The layout's strides find the sample, but the scan is column by column in each channel.
        // The fault reported is thus the first in that order, however the picture is stored.
        const double v = settings.picture[y * L.row + x * L.column + c * L.channel];
        if (!std::isfinite(v) || std::fabs(v) > limit) {
          // These are set by hand because fail writes just the kind and the index. The index is
          // column-major within the channel, whatever the strides.
          fault.value = v;
          fault.limit = limit;
          fault.channel = c;
          return fail(fault, std::isfinite(v) ? Kind::kTooLarge : Kind::kNotFinite,
                      y + x * settings.height);
        }
      }
    }
  }
  StreamHeader& header = call.header;
  // Starts from the defaults so that nothing from an earlier use of `call` remains, such as steps
  // of channels this picture lacks.
  header = StreamHeader{};
  header.height = settings.height;
  header.width = settings.width;
  header.channels = settings.channels;
  header.colour = settings.options.opponent ? Colour::kOpponent : Colour::kNone;
  header.samples = settings.options.bytes ? Samples::kBytes : Samples::kDoubles;
  header.clip = settings.options.clip;
  header.clipLow = settings.options.clipLow;
  header.clipHigh = settings.options.clipHigh;
  header.patchHeight = h;
  header.patchWidth = w;
  // The level is the one option that is brought into range and not refused: -3 becomes 0, and a
  // level above kMaxLevel becomes kMaxLevel.
  const int level = truncateToInt(settings.options.level);
  header.level = level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level;
  header.directions = D;
  header.builtinTable = settings.table == nullptr;
  header.wholeBlocks = static_cast<unsigned>(settings.options.candidates);
  for (std::size_t c = 0; c < settings.channels; ++c) {
    header.step[c] = settings.steps[c];
  }
  header.offset = settings.options.offset;
  // Must follow the picture and patch sizes, since the block counts are computed from the header's
  // own fields.
  header.sliceRows = sliceRowsFor(header.blocksDown(), header.blocksAcross());
  call.picture = settings.picture;
  call.layout = settings.layout;
  call.table = settings.table;
  call.rounding = settings.options.rounding;
  call.choice = settings.options.choice == codec_setting::kChoiceEnergy ? Choice::kEnergy
                                                                        : Choice::kRateDistortion;
  call.lambda = settings.options.lambda;
  call.iterations = static_cast<std::size_t>(settings.options.iterations);
  // Goes through countFrom because k may be larger than size_t holds, where a plain cast would be
  // undefined.
  call.k = countFrom(settings.options.k);
  return true;
}

// Returns false with `fault` filled by parseHeader; the stream and its size are then not set in
// `call`. The bytes are not copied, so the stream must outlive the call.
bool makeDecodeCall(const std::uint8_t* stream, std::size_t size, double maxPixels,
                    DecodeCall& call, FormatFault& fault) {
  if (!parseHeader(stream, size, maxPixels, call.header, call.parts, fault)) {
    return false;
  }
  call.stream = stream;
  call.size = size;
  return true;
}

// Writes a clause without a capital or closing mark, for the caller to set into its own sentence.
void describeFormatFault(const FormatFault& fault, std::size_t size, double maxPixels,
                         Message& message) {
  using Kind = FormatFault::Kind;
  switch (fault.kind) {
    case Kind::kTooShort:
      message.set("%zu bytes are too short for a brivel stream", size);
      break;
    case Kind::kMagic:
      message.set("it is not a brivel stream (its first bytes are not \"BRVL\")");
      break;
    case Kind::kVersion:
      // The meaning of the fault's value depends on its kind: a format version here, a column
      // counted from 0 for kTable.
      message.set(
          "it is in format version %zu, which this release (format version %u) does "
          "not read",
          fault.value, static_cast<unsigned>(kFormatVersion));
      break;
    case Kind::kChecksum:
      message.set("it is damaged: its checksum does not match its %zu bytes", size);
      break;
    case Kind::kEnds:
      message.set("it ends inside its header (at the %s)", fault.field);
      break;
    case Kind::kField:
      message.set("its header's %s is out of range", fault.field);
      break;
    case Kind::kTable:
      message.set("column %zu of its table is not a permutation of the patch's pixels",
                  fault.value + 1);
      break;
    case Kind::kTooLarge:
      // Seventeen significant digits identify a double exactly, so the limit shown is the one that
      // was applied.
      message.set("its picture has more pixels than the limit of %.17g", maxPixels);
      break;
    case Kind::kLengths:
      message.set("its slices' lengths do not add up to its %zu bytes", size);
      break;
    case Kind::kNone:
      break;
  }
}

}  // namespace brivel::codec
