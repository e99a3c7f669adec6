// SPDX-License-Identifier: BSD-3-Clause
// What a block's coding knows: its settings, and of its neighbours what its contexts read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codec/contexts.hpp"

namespace brivel::codec {

// What a block's coding needs to know of a neighbour, and what it leaves for the next.
struct BlockInfo {
  std::uint16_t candidate = kNoCandidate;  // kNoCandidate: a flat block without one
  std::uint8_t ac = 0;                     // any coefficient but the first not zero
  std::uint8_t residualClass = 0;          // its first coefficient's residual: 0, small, large
};

// A neighbour whose quantised coefficients are at hand (the block to the left, and every
// neighbour while encoding).
struct Neighbour {
  const BlockInfo* info = nullptr;  // null: none there
  const std::int64_t* q = nullptr;  // its M quantised coefficients (a corner: its first alone)
};

// The contexts tell the sizes of coefficients apart up to here (magnitudeClass's last class
// starts below it), so a size capped at it is all a context needs of a neighbour.
inline constexpr std::uint64_t kContextSizeCap = 255;
inline std::uint8_t contextSize(std::int64_t v) {
  const std::uint64_t size =
      v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return static_cast<std::uint8_t>(size < kContextSizeCap ? size : kContextSizeCap);
}

// A neighbour in the row of blocks above as the decoder keeps it: its first coefficient and
// the capped size of every other, an eighth of its coefficients' memory.
struct RowNeighbour {
  const BlockInfo* info = nullptr;      // null: none there
  const std::uint8_t* sizes = nullptr;  // contextSize of its M coefficients
  std::int64_t first = 0;
};

inline std::int64_t firstOf(const Neighbour& n) { return n.q[0]; }
inline std::int64_t firstOf(const RowNeighbour& n) { return n.first; }
inline std::uint64_t neighbourSize(const Neighbour& n, std::size_t j) {
  return contextSize(n.q[j]);
}
inline std::uint64_t neighbourSize(const RowNeighbour& n, std::size_t j) { return n.sizes[j]; }

inline constexpr std::uint16_t kNoReference = 0xFFFFu;

struct BlockSettings {
  const ContextLayout* layout = nullptr;
  std::size_t M = 0;
  std::size_t candidates = 1;
  const std::uint8_t* family = nullptr;  // of each candidate (ContextFamilies)
  bool flatNeedsNoCandidate = false;
  // For every family, every place j two earlier places (or kNoReference) whose sizes are the
  // context of j's decisions: its parent and its sibling (Haar), its neighbours up and left
  // in frequency (DCT). 2 * M a family.
  const std::uint16_t* references = nullptr;
  // Decoding: a size beyond this is damage (the channel's step would take it past the
  // coefficients that transform back without overflow).
  std::uint64_t largestSize = std::uint64_t{1} << 53;
};

}  // namespace brivel::codec
