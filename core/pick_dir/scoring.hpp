// SPDX-License-Identifier: BSD-3-Clause
// The estimator's block kernel: kLanes patches at once, one per vector lane.
//
// A block of patches is transposed once, so that pixel j of every patch in the block is one
// contiguous row of kLanes values and every table entry becomes one row load. The Haar passes
// then are plain vertical arithmetic on rows, and the k largest squared coefficients of every
// lane are found by a fixed network of max/min operations: no step branches on the data, so
// the time of a call does not depend on the values of its patches.
//
// The results are, bit for bit, those of scoring each patch on its own (gather, in-place Haar
// transform, square, sort descending, sum the first k): the coefficients come from the same
// operations in the same order; the network yields the k largest values themselves, summed
// largest first as a descending sort gives them; any NaN coefficient makes the score NaN,
// which never wins; ties keep the lower column.
#pragma once

#include <cstddef>

#include "core/base/cpu_variant.hpp"
#include "core/lanes/lane_count.hpp"

namespace brivel {

struct BlockScoring {
  const double* patches = nullptr;  // M-by-N, column-major
  std::size_t M = 0;
  std::size_t N = 0;
  const std::size_t* indices = nullptr;  // the table as zero-based pixel indices, M-by-D
  std::size_t D = 0;
  std::size_t k = 0;       // 1 .. M
  std::size_t passes = 0;  // haarPassCount(M, level)
  // Optional: D values subtracted from the scores before they are compared (a rate-aware
  // choice, penalty[d] = lambda * bits of direction d); a patch then starts from direction 1
  // at score 0 (-penalty[0]) rather than from 0, so that no penalty is the plain rule.
  const double* penalty = nullptr;
  // Optional: the D-by-N scores themselves (before any penalty), patch by patch.
  double* scores = nullptr;
};

// Doubles of scratch one worker needs (including room to align it).
std::size_t blockScratchSize(std::size_t M, std::size_t k);

// Writes the one-based winning column of every patch in blocks firstBlock .. lastBlock-1
// (block b holds patches b*kLanes .. min(N, (b+1)*kLanes)-1) to directions. `scratch` holds
// blockScratchSize(M, k) doubles, zero-filled when allocated, owned by the calling worker.
void pickBlocks(const BlockScoring& job, std::size_t firstBlock, std::size_t lastBlock,
                double* scratch, double* directions, CpuVariant variant);

}  // namespace brivel
