// SPDX-License-Identifier: BSD-3-Clause
// The stream: a header, then the coded slices.
//
//   bytes 0-3   the magic "BRVL"
//   byte  4     the format's version (3; 2 and 1 read the same but for what the checksum
//               covers, and 1 for how the contexts learn)
//   bytes 5-8   CRC-32, little-endian, of the version byte and every byte from 9 on (versions
//               1 and 2: of the bytes from 9 on alone, so that a version changed between
//               those two is not seen)
//   then, as unsigned LEB128 numbers unless said otherwise:
//     height, width, channels (1, or 3 for colour), colour (0 none, 1 opponent),
//     samples (0 doubles, 1 bytes: rounded and clamped to 0 .. 255), clip (0 or 1; when 1,
//     the low and high bounds as IEEE doubles, 8 bytes little-endian), the patch's height
//     and width, the level, the directions D, the table (0: the built-in scans of D angles;
//     1: its M * D one-based pixel numbers, column by column), the whole-block candidates
//     (the kinds' candidate bits of core/blocks/block_kinds.hpp: 1 the 2-D DCT, 2 the 2-D
//     Haar pyramid), the step of every channel and the
//     reconstruction offset (doubles), the block rows of a slice, and the length in bytes
//     of every slice, channel by channel;
//   then the slices, channel by channel, top to bottom.
//
// Version 1's contexts learn by halving rates (Adaptation::kHalving), versions 2 and 3 by
// counting (kCounting); the symbols, contexts and everything else are the same, so a picture
// codes to the same reconstruction in each. A later release may add versions; it keeps reading
// these. A reader refuses a version it does not know, a stream whose checksum, fields or lengths do
// not hold, and a picture past the pixel limit it is given, before it allocates anything for the
// picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/coder/byte_buffer.hpp"
#include "core/coder/range_coder.hpp"

namespace brivel::codec {

inline constexpr std::uint8_t kMagic[4] = {'B', 'R', 'V', 'L'};
inline constexpr std::uint8_t kFormatVersion = 3;  // what the encoder writes
inline constexpr std::uint8_t kOldestFormatVersion = 1;
inline constexpr std::uint8_t kVersionInChecksum = 3;  // the first whose checksum covers it
inline constexpr std::size_t kFixedHeaderBytes = 9;
inline constexpr std::size_t kMaxPatchSide = 64;
inline constexpr int kMaxLevel = 64;
inline constexpr std::size_t kBlocksPerSlice = 16384;  // about; whole rows of blocks

enum class Colour : std::uint8_t { kNone = 0, kOpponent = 1 };
enum class Samples : std::uint8_t { kDoubles = 0, kBytes = 1 };

struct StreamHeader {
  std::uint8_t version = kFormatVersion;
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 1;
  Colour colour = Colour::kNone;
  Samples samples = Samples::kDoubles;
  bool clip = false;
  double clipLow = 0.0;
  double clipHigh = 0.0;
  std::size_t patchHeight = 8;
  std::size_t patchWidth = 8;
  int level = kMaxLevel;
  std::size_t directions = 1;
  bool builtinTable = true;
  unsigned wholeBlocks = 0;  // the codec's candidate bits (core/blocks/block_kinds.hpp)
  double step[3] = {1.0, 1.0, 1.0};
  double offset = 0.0;
  std::size_t sliceRows = 1;

  std::size_t blocksDown() const { return (height + patchHeight - 1) / patchHeight; }
  std::size_t blocksAcross() const { return (width + patchWidth - 1) / patchWidth; }
  std::size_t slices() const { return (blocksDown() + sliceRows - 1) / sliceRows; }
  Adaptation adaptation() const {
    return version == 1 ? Adaptation::kHalving : Adaptation::kCounting;
  }
};

// The block rows of a slice for a picture of blocksDown by blocksAcross blocks.
std::size_t sliceRowsFor(std::size_t blocksDown, std::size_t blocksAcross);

// Writes the header with `table` (M-by-D, when not built in) and the slice lengths
// (channels * slices of them), leaving the CRC field to sealStream.
void writeHeader(const StreamHeader& header, const double* table, const std::size_t* lengths,
                 ByteBuffer& out);
// The checksum a stream of `size` bytes (at least kFixedHeaderBytes) carries, by its version.
std::uint32_t streamChecksum(const std::uint8_t* bytes, std::size_t size);
// Fills in the CRC of a finished stream.
void sealStream(ByteBuffer& stream);

struct FormatFault {
  enum class Kind {
    kNone,
    kTooShort,  // shorter than the fixed header
    kMagic,     // not this format's magic
    kVersion,   // a version this release does not read (`value`)
    kChecksum,  // the CRC does not match
    kEnds,      // the header ends inside a field
    kField,     // a field out of range (`field` names it)
    kTable,     // a table column that is not a permutation (`value`: the column, from 0)
    kTooLarge,  // more pixels than the limit
    kLengths    // the slices' lengths do not add up to the bytes after the header
  };
  Kind kind = Kind::kNone;
  const char* field = "";
  std::size_t value = 0;
};

// Where a parsed stream's parts are.
struct StreamParts {
  std::size_t tableAt = 0;    // the explicit table's first number, when there
  std::size_t lengthsAt = 0;  // the first slice length
  std::size_t dataAt = 0;     // the first slice's first byte
};

// Reads and checks everything but the slices' contents; allocates nothing. `maxPixels`:
// height * width (times channels) above it is refused.
bool parseHeader(const std::uint8_t* bytes, std::size_t size, double maxPixels,
                 StreamHeader& header, StreamParts& parts, FormatFault& fault);

// After parseHeader: the explicit table (M * D doubles) and the slice lengths
// (channels * slices of them) into arrays the caller has allocated.
void readTable(const std::uint8_t* bytes, const StreamHeader& header, const StreamParts& parts,
               double* table);
void readLengths(const std::uint8_t* bytes, const StreamHeader& header, const StreamParts& parts,
                 std::size_t* lengths);

}  // namespace brivel::codec
