// SPDX-License-Identifier: BSD-3-Clause
// The grouped denoiser's call: what both hosts fill (GroupOptions, GroupSettings), its checks,
// and the checked call the work takes (GroupCall).
//
// Every `step`-th patch of the picture (the last row and column of patches among them) is a
// reference; the patches of a window around it nearest to it, by their mean squared
// difference (at most `match`), make its group, as many as the largest power of two they
// allow and `groupMax` at most, the reference first, ties going to the earlier offset of the
// window (row by row from its top left). Every patch of a group is transformed by a 2-D
// transform (a whole-block kind of core/blocks/block_kinds.hpp that groups, or the Haar
// transform along one of the built-in scans' directions), chosen for the whole group by the
// least expected error of its filter when there are several, then across the group (Haar or
// Walsh-Hadamard, orthonormal). The hard stage keeps the coefficients above `threshold`
// sigma; the Wiener stage multiplies them by the empirical Wiener gains of the first stage's
// group at the same places. Each patch comes back and is pasted with the Kaiser window,
// weighted by its group's confidence (1 over the coefficients kept; 1 over the sum of the
// squared gains). The picture is padded symmetrically by the search window's half width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/arguments.hpp"
#include "core/blocks/block_kinds.hpp"

namespace brivel {

// The transform across a group's patches.
enum class GroupAcross : std::uint8_t { kHaar = 0, kHadamard = 1 };

// One stage, as the hosts give it: counts as doubles (whole numbers), checked by the contract.
struct GroupStageOptions {
  double patch = 8;        // the side of its square patches
  double step = 3;         // between reference patches, down and across
  double search = 16;      // the search window's half width: (2 search + 1)^2 offsets
  double groupMax = 16;    // the most patches a group, a power of two
  double match = 2500;     // the largest mean squared difference of a patch to its reference
  double kinds = 0;        // the whole-block kinds tried: the sum of 2^(kind's place in the table)
  double directions = 0;   // the built-in scans' directions tried too (0: none)
  double across = 0;       // GroupAcross
  double threshold = 2.7;  // the hard stage's: coefficients above threshold * sigma are kept
  double kaiser = 2;       // the Kaiser window's beta
  double combine = 0;      // 1: every candidate's estimate pasted, with its weight
};

struct GroupOptions {
  double sigma = 0;   // the noise's (every channel's)
  double stages = 2;  // 1: the hard stage alone; 2: it, then the Wiener stage on its estimate
  // Three channels grouped on the first (the luma of opponent colours, which the hosts make),
  // rather than each on its own.
  bool sharedGroups = false;
  GroupStageOptions hard;
  GroupStageOptions wiener;
};

// A picture and what to do with it.
struct GroupSettings {
  const double* picture = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 1;  // 1 or 3
  // Pixel (y, x) of channel c at y * row + x * column + c * channel.
  std::size_t row = 1;
  std::size_t column = 1;
  std::size_t channel = 1;
  GroupOptions options;
  // A part of a larger picture (a tile with its halo): the whole's size (0: the picture is
  // whole), where the part starts in it, and the rows and columns of the part asked for
  // (outHeight 0: all of it). They come out as the whole picture's call gives them, bit for
  // bit, when the part holds them with groupHalo pixels around them (or up to the whole
  // picture's edge).
  std::size_t wholeHeight = 0;
  std::size_t wholeWidth = 0;
  std::size_t top = 0;
  std::size_t left = 0;
  std::size_t outTop = 0;
  std::size_t outLeft = 0;
  std::size_t outHeight = 0;
  std::size_t outWidth = 0;
};

inline constexpr std::size_t kMaxGroupKinds = 8;
inline constexpr std::size_t kMaxGroupPatch = 32;
inline constexpr std::size_t kMaxGroupSearch = 64;
inline constexpr std::size_t kMaxGroupSize = 256;
inline constexpr std::size_t kMaxGroupDirections = 64;

// A checked stage.
struct GroupStage {
  std::size_t patch = 8;
  std::size_t step = 3;
  std::size_t search = 16;
  std::size_t groupMax = 16;
  double limit = 0.0;  // match times patch^2: the largest sum of squared differences
  const BlockKindEntry* kinds[kMaxGroupKinds] = {};
  std::size_t kindCount = 0;
  std::size_t directions = 0;
  GroupAcross across = GroupAcross::kHaar;
  double threshold = 0.0;  // times sigma
  double kaiser = 2.0;
  bool wiener = false;
  bool combine = false;  // every candidate's estimate pasted, rather than the least error's

  std::size_t candidates() const { return kindCount + directions; }
};

struct GroupCall {
  const double* picture = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 1;
  std::size_t row = 1;
  std::size_t column = 1;
  std::size_t channel = 1;
  bool sharedGroups = false;
  double sigma = 0.0;
  GroupStage stages[2];
  std::size_t stageCount = 2;
  // The part's place in the whole picture and the part asked for (GroupSettings); for a
  // whole picture, the picture itself.
  std::size_t wholeHeight = 0;
  std::size_t wholeWidth = 0;
  std::size_t top = 0;
  std::size_t left = 0;
  std::size_t outTop = 0;
  std::size_t outLeft = 0;
  std::size_t outHeight = 0;
  std::size_t outWidth = 0;
};

// The pixels around a part of a picture that its result depends on: a stage's estimate at a
// pixel takes the groups of references up to a patch and a search window away, each matched
// over its own search window and patch.
inline std::size_t groupHalo(const GroupCall& call) {
  std::size_t halo = 0;
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    halo += 2 * call.stages[s].search + call.stages[s].patch;
  }
  return halo;
}

struct GroupFault {
  enum class Kind {
    kNone,
    kChannels,      // neither 1 nor 3
    kSigma,         // finite, >= 0
    kStages,        // 1 or 2
    kSharedGroups,  // needs 3 channels
    kPatch,         // whole, 1 .. kMaxGroupPatch, and a side every kind of the stage takes
    kStep,          // whole, 1 .. the patch
    kSearch,        // whole, 0 .. kMaxGroupSearch
    kGroupMax,      // a power of two, 1 .. kMaxGroupSize
    kMatch,         // finite, >= 0
    kKinds,         // a sum of the bits of kinds that group
    kDirections,    // whole, 0 .. kMaxGroupDirections
    kNoCandidate,   // neither a kind nor a direction
    kAcross,        // 0 or 1
    kThreshold,     // finite, >= 0
    kKaiser,        // finite, >= 0
    kSmall,         // the picture is smaller than a patch
    kRegion,        // the part lies outside the whole, or holds too little around the output
    kNotFinite,     // a pixel (`row`, `column`, `plane`)
    kTooLarge       // a pixel beyond what the sums of squares hold
  };
  Kind kind = Kind::kNone;
  std::size_t stage = 0;  // 0 the hard stage, 1 the Wiener stage
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t plane = 0;
  double bound = 0.0;
};

bool makeGroupCall(const GroupSettings& settings, GroupCall& call, GroupFault& fault);

// The module's check: picture = Brivel_Denoise_Groups(picture, sigma, stages, hard, wiener,
// colour); see its help.
bool checkGroupCall(int nOutputs, int nInputs, const Argument* inputs, GroupCall& call,
                    Message& error);

}  // namespace brivel
