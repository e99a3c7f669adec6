// SPDX-License-Identifier: BSD-3-Clause
// The coder's contexts (block_code.hpp codes a block's decisions in them): the families of
// the candidates' kinds, the groups of coefficient places, how large the coefficients around
// one are, and where every group of contexts starts for a block of M coefficients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/blocks/block_kinds.hpp"

namespace brivel::codec {

inline constexpr std::uint16_t kNoCandidate = 0xFFFFu;

// The coder's families of contexts: 0 for the table's directions, then one for each of the
// codec's candidate kinds of core/blocks/block_kinds.hpp, in the table's order; and of those
// whose sizes are coded in contexts of their own place, which set of such contexts is theirs.
struct ContextFamilies {
  static constexpr std::size_t kCount = 1 + codecCandidateKinds();
  static constexpr std::size_t kNoPlaces = static_cast<std::size_t>(-1);
  std::size_t ofKind[kBlockKindCount] = {};  // 0: not a candidate of the codec
  std::size_t placeSet[kCount] = {};         // kNoPlaces: sizes in contexts of their group
  std::size_t placeSets = 0;
  constexpr ContextFamilies() {
    placeSet[0] = kNoPlaces;
    std::size_t family = 1;
    for (const BlockKindEntry& entry : kBlockKinds) {
      if (entry.candidateBit != 0) {
        ofKind[static_cast<std::size_t>(entry.kind)] = family;
        placeSet[family++] = entry.sizesByPlace ? placeSets++ : kNoPlaces;
      }
    }
  }
};
inline constexpr ContextFamilies kContextFamilies{};
// The unary ladder of a size beyond 2: rungs in the contexts of a group of places, or of the
// DCT's own place.
inline constexpr std::uint64_t kGroupRungs = 12;
inline constexpr std::uint64_t kPlaceRungs = 28;
inline constexpr int kMaxExpGolombPrefix = 60;
// An Exp-Golomb code's contexts: one for each of the first 15 places of its prefix (and one
// for the rest), then one for the first bit after a prefix of each length.
inline constexpr std::size_t kExpGolombPrefixContexts = 16;
inline constexpr std::size_t kExpGolombContexts = 2 * kExpGolombPrefixContexts;

// Group of coefficient place j >= 1 in coding order: 1, 2 and 3 alone, then halves of each
// octave (4-5, 6-7, 8-11, 12-15, 16-23, ...).
inline std::size_t placeGroup(std::size_t j) {
  if (j < 4) {
    return j - 1;
  }
  std::size_t k = 0;
  while ((j >> (k + 1)) != 0) {
    ++k;
  }
  const std::size_t upperHalf = (j >> (k - 1)) & 1u;
  return 2 * k - 1 + upperHalf;
}
inline std::size_t groupStart(std::size_t g) {
  if (g < 3) {
    return g + 1;
  }
  const std::size_t k = (g + 1) / 2;
  const std::size_t upperHalf = (g + 1) % 2;
  return (std::size_t{2} + upperHalf) << (k - 1);
}
inline std::size_t groupBits(std::size_t g) { return g < 3 ? 0 : (g + 1) / 2 - 1; }

// How large the coefficients around one are, from the sum of their sizes: 0, up to 2, 5,
// 12, 30, and beyond.
inline constexpr std::size_t kMagnitudeClasses = 8;
inline std::size_t magnitudeClass(std::uint64_t sum) {
  constexpr std::uint64_t kUpTo[] = {0, 2, 5, 12, 30, 70, 160};
  std::size_t c = 0;
  while (c < 7 && sum > kUpTo[c]) {
    ++c;
  }
  return c;
}

inline std::size_t levelBucket(std::size_t group) {
  return group < 2 ? 0 : group < 5 ? 1 : group < 8 ? 2 : 3;
}

// Offsets of every group of contexts, for M coefficients a block and `candidates` of them.
struct ContextLayout {
  static constexpr std::size_t kFamilies = ContextFamilies::kCount;
  std::size_t groups = 1;     // place groups of places 1 .. M-1
  std::size_t treeNodes = 1;  // 2^bits for the candidates' binary code
  std::size_t ac = 0, eqLeft = 0, eqTop = 0, tree = 0, dcZero = 0, dcSign = 0, dcSize = 0, last = 0,
              significant = 0, beyond1 = 0, beyond2 = 0, rest = 0, sign = 0, placeBeyond = 0,
              placeLadder = 0, count = 0;

  void prepare(std::size_t M, std::size_t candidates) {
    groups = M > 1 ? placeGroup(M - 1) + 1 : 1;
    treeNodes = 1;
    while (treeNodes < candidates) {
      treeNodes *= 2;
    }
    std::size_t at = 0;
    const auto take = [&at](std::size_t n) {
      const std::size_t start = at;
      at += n;
      return start;
    };
    ac = take(3);
    eqLeft = take(3);
    eqTop = take(2);
    tree = take(2 * treeNodes);
    dcZero = take(std::size_t{2} * 3);
    dcSign = take(2);
    dcSize = take(2 * kExpGolombContexts);
    last = take(kFamilies * groups);
    significant = take(kFamilies * groups * 27);
    beyond1 = take(kFamilies * 4 * 3 * kMagnitudeClasses);
    beyond2 = take(kFamilies * 4 * 3 * kMagnitudeClasses);
    rest = take(kFamilies * 4 * kMagnitudeClasses * (kExpGolombContexts + kGroupRungs));
    sign = take(kFamilies * 9);
    placeBeyond = take(kContextFamilies.placeSets * M * 3 * 2);
    placeLadder = take(kContextFamilies.placeSets * M * kPlaceRungs);
    count = at;
  }
};

}  // namespace brivel::codec
