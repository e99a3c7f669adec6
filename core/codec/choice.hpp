// SPDX-License-Identifier: BSD-3-Clause
// The choice of every block's candidate.
//
// Energy: the candidate whose k largest coefficients hold the most energy (their squares
// summed largest first; ties to the lower candidate), as Pick_Dir scores the table's
// directions. Rate and distortion: the candidate of the least D + lambda R, D the block's
// squared error after quantisation, R the bits of its decisions (and of its right and lower
// neighbours' candidates, whose contexts it is part of) at each context's rate in the
// picture's own statistics. It starts from the energy choice and goes over the blocks
// `iterations` times, the statistics counted again before each pass: in two half passes,
// the blocks of a checkerboard's black squares, then of its white ones, each block against
// its neighbours as they stand, so the choice does not depend on the order blocks are done.
#pragma once

#include <cstddef>

#include "core/codec/codec.hpp"

namespace brivel::codec {

// One channel's blocks of `plane` (strides `layout`) into workspace's chosen, q and info of
// that channel.
void chooseCandidates(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel,
                      const double* plane, const PictureLayout& layout);

// Counts every context's zeros and ones over a channel's slices as they stand (and sets
// the blocks' coded facts), then turns them into costs: -log2 of (count + 1/2) / (all + 1).
void countCosts(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel);

}  // namespace brivel::codec
