// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/format.hpp"

#include <cmath>
#include <cstring>

#include "core/blocks/block_kinds.hpp"
#include "core/codec/candidates.hpp"
#include "core/coder/checksum.hpp"

namespace brivel::codec {
namespace {

// Seven bits a byte, lowest group first, the high bit set on every byte but the last: 300 goes out
// as 0xAC 0x02. The test comes after the first byte, so 0 still takes one byte.
void putNumber(ByteBuffer& out, std::uint64_t value) {
  do {
    const auto low = static_cast<std::uint8_t>(value & 0x7Fu);
    value >>= 7;
    out.put(static_cast<std::uint8_t>(value != 0 ? low | 0x80u : low));
  } while (value != 0);
}

// The exact bit pattern, low byte first by shifts, so the bytes do not depend on the host's byte
// order and Reader::real() gets back the very same double.
void putDouble(ByteBuffer& out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) {
    out.put(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
}

// Reads a stream's fields, never past its end: a field that runs past it leaves `ended`.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size, std::size_t at)
      : bytes_(bytes), size_(size), at_(at) {}

  // Up to 63 bits; a longer number counts as running past the end.
  std::uint64_t number() {
    // Nine bytes of seven bits fill the 63 bits. A ninth byte that still asks for another falls
    // out of the loop and counts as ended. The flag is never cleared, so a caller may read several
    // fields and ask ended() once.
    std::uint64_t value = 0;
    for (int shift = 0; shift < 63; shift += 7) {
      if (at_ >= size_) {
        ended_ = true;
        return 0;
      }
      const std::uint8_t byte = bytes_[at_++];
      value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
      if ((byte & 0x80u) == 0) {
        return value;
      }
    }
    ended_ = true;
    return 0;
  }
  double real() {
    // The first comparison keeps size_ - at_ from wrapping around. On failure the position moves
    // to the end, so that later reads fail too.
    if (at_ > size_ || size_ - at_ < 8) {
      ended_ = true;
      at_ = size_;
      return 0.0;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      bits |= static_cast<std::uint64_t>(bytes_[at_ + static_cast<std::size_t>(i)]) << (8 * i);
    }
    at_ += 8;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool ended() const { return ended_; }
  std::size_t at() const { return at_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_;
  bool ended_ = false;
};

// Returns false so that a check can record its fault and leave in one statement.
bool fail(FormatFault& fault, FormatFault::Kind kind, const char* field = "",
          std::size_t value = 0) {
  fault.kind = kind;
  fault.field = field;
  fault.value = value;
  return false;
}

}  // namespace

// Rounds up, so a slice holds at least kBlocksPerSlice blocks unless the whole picture has fewer.
// A row wider than that is a slice by itself. blocksAcross must not be 0.
std::size_t sliceRowsFor(std::size_t blocksDown, std::size_t blocksAcross) {
  const std::size_t rows = (kBlocksPerSlice + blocksAcross - 1) / blocksAcross;
  return rows < 1 ? 1 : rows > blocksDown ? blocksDown : rows;
}

// The order of the fields is the format: parseHeader reads them in this same order, so a change
// here needs its match there. Nothing is checked on the way out. `table` is read only when the
// scans are not built in, and `lengths` holds every slice of the first channel, then of the next.
// The slices' bytes follow the header, and sealStream comes last.
void writeHeader(const StreamHeader& header, const double* table, const std::size_t* lengths,
                 ByteBuffer& out) {
  out.append(kMagic, 4);
  out.put(header.version);
  for (int i = 0; i < 4; ++i) {
    out.put(0);  // the CRC, once the stream is complete
  }
  putNumber(out, header.height);
  putNumber(out, header.width);
  putNumber(out, header.channels);
  putNumber(out, static_cast<std::uint64_t>(header.colour));
  putNumber(out, static_cast<std::uint64_t>(header.samples));
  putNumber(out, header.clip ? 1 : 0);
  if (header.clip) {
    putDouble(out, header.clipLow);
    putDouble(out, header.clipHigh);
  }
  putNumber(out, header.patchHeight);
  putNumber(out, header.patchWidth);
  putNumber(out, static_cast<std::uint64_t>(header.level));
  putNumber(out, header.directions);
  putNumber(out, header.builtinTable ? 0 : 1);
  if (!header.builtinTable) {
    const std::size_t entries = header.patchHeight * header.patchWidth * header.directions;
    for (std::size_t e = 0; e < entries; ++e) {
      putNumber(out, static_cast<std::uint64_t>(table[e]));
    }
  }
  putNumber(out, header.wholeBlocks);
  for (std::size_t c = 0; c < header.channels; ++c) {
    putDouble(out, header.step[c]);
  }
  putDouble(out, header.offset);
  putNumber(out, header.sliceRows);
  const std::size_t count = header.channels * header.slices();
  for (std::size_t s = 0; s < count; ++s) {
    putNumber(out, lengths[s]);
  }
}

// The checksum's own four bytes cannot be part of it, so the sum runs over what follows the fixed
// header. From kVersionInChecksum on, it starts from the version byte's CRC, so a changed version
// is noticed too; older streams keep the plain sum. Needs at least kFixedHeaderBytes bytes, or the
// subtraction wraps around.
std::uint32_t streamChecksum(const std::uint8_t* bytes, std::size_t size) {
  const std::uint32_t start = bytes[4] >= kVersionInChecksum ? crc32(bytes + 4, 1) : 0;
  return crc32(bytes + kFixedHeaderBytes, size - kFixedHeaderBytes, start);
}

// Call it once the slices' data is in place: any byte changed after the fixed header later on
// makes parseHeader refuse the stream. A buffer shorter than the fixed header is left as it is.
void sealStream(ByteBuffer& stream) {
  if (stream.size() < kFixedHeaderBytes) {
    return;
  }
  const std::uint32_t crc = streamChecksum(stream.data(), stream.size());
  for (int i = 0; i < 4; ++i) {
    stream.data()[5 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
}

// Magic, version and checksum are settled before any field is read. Each field is still held to
// its range, because a matching checksum says nothing about the sizes that later allocations and
// loops take from it. On false, `fault` holds the first fault met, and `header` and `parts` may be
// partly filled.
bool parseHeader(const std::uint8_t* bytes, std::size_t size, double maxPixels,
                 StreamHeader& header, StreamParts& parts, FormatFault& fault) {
  using Kind = FormatFault::Kind;
  fault = FormatFault{};
  if (size < kFixedHeaderBytes) {
    // With four bytes or more, a wrong magic is the more useful answer; with fewer there is
    // nothing to compare.
    return fail(fault,
                size >= 4 && std::memcmp(bytes, kMagic, 4) != 0 ? Kind::kMagic : Kind::kTooShort);
  }
  if (std::memcmp(bytes, kMagic, 4) != 0) {
    return fail(fault, Kind::kMagic);
  }
  if (bytes[4] < kOldestFormatVersion || bytes[4] > kFormatVersion) {
    return fail(fault, Kind::kVersion, "", bytes[4]);
  }
  header.version = bytes[4];
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) {
    stored |= static_cast<std::uint32_t>(bytes[5 + i]) << (8 * i);
  }
  if (streamChecksum(bytes, size) != stored) {
    return fail(fault, Kind::kChecksum);
  }
  Reader in(bytes, size, kFixedHeaderBytes);
  // Reads one whole number and holds it to low .. high, both included. On false the fault is
  // already recorded, so callers just return.
  const auto field = [&](const char* name, std::uint64_t low, std::uint64_t high,
                         std::uint64_t& value) {
    value = in.number();
    if (in.ended()) {
      return fail(fault, Kind::kEnds, name);
    }
    if (value < low || value > high) {
      return fail(fault, Kind::kField, name);
    }
    return true;
  };
  std::uint64_t v = 0;
  constexpr std::uint64_t kSideLimit = std::uint64_t{1} << 32;
  if (!field("height", 1, kSideLimit, v)) return false;
  header.height = static_cast<std::size_t>(v);
  if (!field("width", 1, kSideLimit, v)) return false;
  header.width = static_cast<std::size_t>(v);
  // The range 1 .. 3 lets 2 through, so it is refused apart. A fault that field() has already
  // recorded, such as an ended stream, is kept rather than overwritten.
  if (!field("channels", 1, 3, v) || v == 2) {
    return fault.kind == Kind::kNone ? fail(fault, Kind::kField, "channels") : false;
  }
  header.channels = static_cast<std::size_t>(v);
  if (!field("colour", 0, 1, v)) return false;
  header.colour = static_cast<Colour>(v);
  if (header.colour == Colour::kOpponent && header.channels != 3) {
    return fail(fault, Kind::kField, "colour");
  }
  // In doubles, because two sides of 2^32 would already overflow a 64-bit product.
  const double pixels = static_cast<double>(header.height) * static_cast<double>(header.width) *
                        static_cast<double>(header.channels);
  constexpr double kPixelLimit = 1125899906842624.0;  // 2^50: every size below overflows nothing
  // Negated, so that a NaN limit refuses the picture instead of letting it pass.
  if (!(pixels <= maxPixels) || pixels > kPixelLimit) {
    return fail(fault, Kind::kTooLarge);
  }
  if (!field("samples", 0, 1, v)) return false;
  header.samples = static_cast<Samples>(v);
  if (!field("clip", 0, 1, v)) return false;
  header.clip = v == 1;
  if (header.clip) {
    header.clipLow = in.real();
    header.clipHigh = in.real();
    if (in.ended()) {
      return fail(fault, Kind::kEnds, "clip");
    }
    if (!std::isfinite(header.clipLow) || !std::isfinite(header.clipHigh) ||
        !(header.clipLow <= header.clipHigh)) {
      return fail(fault, Kind::kField, "clip");
    }
  }
  if (!field("patch height", 1, kMaxPatchSide, v)) return false;
  header.patchHeight = static_cast<std::size_t>(v);
  if (!field("patch width", 1, kMaxPatchSide, v)) return false;
  header.patchWidth = static_cast<std::size_t>(v);
  if (!field("level", 0, kMaxLevel, v)) return false;
  header.level = static_cast<int>(v);
  if (!field("directions", 1, kMaxDirections, v)) return false;
  header.directions = static_cast<std::size_t>(v);
  if (!field("table", 0, 1, v)) return false;
  header.builtinTable = v == 0;
  const std::size_t M = header.patchHeight * header.patchWidth;
  parts.tableAt = in.at();
  if (!header.builtinTable) {
    // Every column a permutation of 1 .. M (M <= 4096: a mark a pixel on the stack).
    unsigned char seen[kMaxPatchSide * kMaxPatchSide];
    for (std::size_t d = 0; d < header.directions; ++d) {
      // M entries, each within 1 .. M and none seen twice, must be a permutation. With M = 4, the
      // column 1 3 3 2 fails at its third entry. The fault's value is the column, counted from 0.
      std::memset(seen, 0, M);
      for (std::size_t j = 0; j < M; ++j) {
        const std::uint64_t entry = in.number();
        if (in.ended()) {
          return fail(fault, Kind::kEnds, "table");
        }
        if (entry < 1 || entry > M || seen[entry - 1] != 0) {
          return fail(fault, Kind::kTable, "table", d);
        }
        seen[entry - 1] = 1;
      }
    }
  }
  if (!field("candidates", 0, codecCandidateBits(), v)) return false;
  // The range alone would admit a number with an unknown bit below the highest known one; the mask
  // refuses it.
  if ((v & ~std::uint64_t{codecCandidateBits()}) != 0) {
    return fail(fault, Kind::kField, "candidates");
  }
  header.wholeBlocks = static_cast<unsigned>(v);
  for (std::size_t c = 0; c < header.channels; ++c) {
    header.step[c] = in.real();
    if (in.ended()) {
      return fail(fault, Kind::kEnds, "step");
    }
    // Written as a negation so that NaN is refused along with zero and negative steps; infinity
    // needs the second test.
    if (!(header.step[c] > 0.0) || !std::isfinite(header.step[c])) {
      return fail(fault, Kind::kField, "step");
    }
  }
  header.offset = in.real();
  if (in.ended()) {
    return fail(fault, Kind::kEnds, "offset");
  }
  // NaN fails both comparisons, so the negation refuses it as well.
  if (!(header.offset >= -0.5 && header.offset <= 0.5)) {
    return fail(fault, Kind::kField, "offset");
  }
  if (!field("slice rows", 1, header.blocksDown(), v)) return false;
  header.sliceRows = static_cast<std::size_t>(v);
  parts.lengthsAt = in.at();
  const std::size_t count = header.channels * header.slices();
  // Every length takes a byte at least: a count past what is left cannot be.
  if (count > size - in.at()) {
    return fail(fault, Kind::kEnds, "slice lengths");
  }
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint64_t length = in.number();
    if (in.ended()) {
      return fail(fault, Kind::kEnds, "slice lengths");
    }
    if (length > size) {
      return fail(fault, Kind::kLengths);
    }
    total += length;
  }
  parts.dataAt = in.at();
  // The slices must fill the rest of the stream exactly: with 100 bytes and the data starting at
  // 40, the lengths must add up to 60. Both a missing tail and extra bytes are refused.
  if (total != size - parts.dataAt) {
    return fail(fault, Kind::kLengths);
  }
  return true;
}

// For a stream parseHeader has accepted with a table of its own: the entries are not checked
// again. They stay one-based and come column after column, M to a direction; `table` needs room
// for all of them.
void readTable(const std::uint8_t* bytes, const StreamHeader& header, const StreamParts& parts,
               double* table) {
  Reader in(bytes, parts.lengthsAt, parts.tableAt);
  const std::size_t entries = header.patchHeight * header.patchWidth * header.directions;
  for (std::size_t e = 0; e < entries; ++e) {
    table[e] = static_cast<double>(in.number());
  }
}

// Also relies on parseHeader's checks. The lengths come channel by channel, slice by slice, the
// order of decodeStream's tasks when channels are coded apart; decodeStream adds them up in place
// into offsets.
void readLengths(const std::uint8_t* bytes, const StreamHeader& header, const StreamParts& parts,
                 std::size_t* lengths) {
  Reader in(bytes, parts.dataAt, parts.lengthsAt);
  const std::size_t count = header.channels * header.slices();
  for (std::size_t s = 0; s < count; ++s) {
    lengths[s] = static_cast<std::size_t>(in.number());
  }
}

}  // namespace brivel::codec
