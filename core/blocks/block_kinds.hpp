// SPDX-License-Identifier: BSD-3-Clause
// The whole-block transforms, one entry a kind: the one place a kind is spelled. Every user
// of them loops over this table: Brivel_Block_Transform's kinds, the codec's candidates beside
// the table's directions (and the bits of its stream header, its coder's contexts), the
// denoiser's candidates, and both hosts' names for them. The helpers of both hosts read the
// names and codes from here: Python through the compiled core (brivel._core.BLOCK_KINDS and
// its neighbours), Octave and MATLAB through toolbox/private/brivel_settings.m, which
// scripts/settings.py makes from the entries' lines.
//
// Adding a kind: an entry, its three kernels (core/blocks/block_kernels.hpp), and its slow
// reference in the tests (tests/core/blocks_test.cpp, which fails on a kind without one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/blocks/block_kernels.hpp"

namespace brivel {

enum class BlockKind : std::uint8_t { kScan, kDct, kHaar2d, kBior15 };

// Which two places coded earlier give a coefficient's context in the codec.
enum class ContextReferences : std::uint8_t {
  kHaarTree,             // its parent and its sibling in the 1-D Haar layout
  kFrequencyNeighbours,  // the places one step lower in row and in column frequency
  kPyramid,              // the place at half its row and column, and the one coded before it
};

struct BlockKindEntry {
  const char* name;   // as both hosts spell it
  const char* label;  // as messages call it
  BlockKind kind;     // its place in the table
  double moduleCode;  // Brivel_Block_Transform's KIND (setting block_<name>)
  // The codec's: a candidate beside the table's directions when its stream header's
  // candidates hold this bit (setting candidate_<name>); 0: not one of the codec's.
  unsigned candidateBit;
  bool denoises;  // a candidate of the denoiser (which has kernels in lanes for it)
  ContextReferences references;
  bool sizesByPlace;  // the codec codes its sizes in contexts of every place of their own
  bool orthonormal;   // white noise keeps its sigma in every coefficient
  bool powersOfTwo;   // its sides must be powers of two
  bool groups;        // a transform of the grouped denoiser's patches
  bool (*prepare)(BlockPlan& plan, int level);
  void (*forward)(const BlockPlan& plan, double* x, double* t);
  void (*inverse)(const BlockPlan& plan, double* x, double* t);
};

// One line an entry: scripts/settings.py reads the name, the module's code, the bit, whether
// the denoiser takes it and whether it groups.
// clang-format off
inline constexpr BlockKindEntry kBlockKinds[] = {
    {"scan", "scan", BlockKind::kScan, 1, 0, false, ContextReferences::kHaarTree, false, true, false, false, &block_kernels::prepareScan, &block_kernels::scanForward, &block_kernels::scanInverse},
    {"dct", "2-D DCT", BlockKind::kDct, 2, 1, true, ContextReferences::kFrequencyNeighbours, true, true, false, true, &block_kernels::prepareDct, &block_kernels::dctForward, &block_kernels::dctInverse},
    {"haar2d", "2-D Haar", BlockKind::kHaar2d, 3, 2, false, ContextReferences::kPyramid, false, true, false, true, &block_kernels::prepareHaar2d, &block_kernels::haar2dForward, &block_kernels::haar2dInverse},
    {"bior15", "Bior1.5", BlockKind::kBior15, 4, 0, false, ContextReferences::kPyramid, false, false, true, true, &block_kernels::prepareBior15, &block_kernels::bior15Forward, &block_kernels::bior15Inverse},
};
// clang-format on
inline constexpr std::size_t kBlockKindCount = sizeof kBlockKinds / sizeof kBlockKinds[0];

constexpr bool kindsInOrder() {
  for (std::size_t i = 0; i < kBlockKindCount; ++i) {
    if (static_cast<std::size_t>(kBlockKinds[i].kind) != i) {
      return false;
    }
  }
  return true;
}
static_assert(kindsInOrder(), "an entry's kind is its place in the table");

// The codec measures a block's distortion in its coefficients, and the denoiser's noise keeps
// its sigma in them: both take orthonormal kinds alone.
constexpr bool candidatesOrthonormal() {
  for (const BlockKindEntry& entry : kBlockKinds) {
    if ((entry.candidateBit != 0 || entry.denoises) && !entry.orthonormal) {
      return false;
    }
  }
  return true;
}
static_assert(candidatesOrthonormal(), "the codec's and the denoiser's kinds are orthonormal");

// Whether the kind takes h-by-w blocks.
inline bool kindFits(const BlockKindEntry& entry, std::size_t h, std::size_t w) {
  const auto power = [](std::size_t n) { return n != 0 && (n & (n - 1)) == 0; };
  return h >= 1 && w >= 1 && (!entry.powersOfTwo || (power(h) && power(w)));
}

inline const BlockKindEntry& entryOf(BlockKind kind) {
  return kBlockKinds[static_cast<std::size_t>(kind)];
}

// The entry a host names, by Brivel_Block_Transform's code or by name; null for none.
inline const BlockKindEntry* kindWithModuleCode(double code) {
  for (const BlockKindEntry& entry : kBlockKinds) {
    if (entry.moduleCode == code) {
      return &entry;
    }
  }
  return nullptr;
}
inline const BlockKindEntry* kindNamed(const char* name) {
  for (const BlockKindEntry& entry : kBlockKinds) {
    if (std::strcmp(entry.name, name) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// The codec's candidate kinds: every bit they take, and how many they are.
constexpr unsigned codecCandidateBits() {
  unsigned bits = 0;
  for (const BlockKindEntry& entry : kBlockKinds) {
    bits |= entry.candidateBit;
  }
  return bits;
}
constexpr std::size_t codecCandidateKinds() {
  std::size_t count = 0;
  for (const BlockKindEntry& entry : kBlockKinds) {
    count += entry.candidateBit != 0 ? 1 : 0;
  }
  return count;
}

// The denoiser's kinds, in table order: the n-th (from 1) is its candidates' code 2n - 1
// beside the directions and 2n alone; 0 is the directions alone.
inline const BlockKindEntry* denoiserKind(std::size_t n) {
  for (const BlockKindEntry& entry : kBlockKinds) {
    if (entry.denoises && --n == 0) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace brivel
