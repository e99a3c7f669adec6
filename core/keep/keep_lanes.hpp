// SPDX-License-Identifier: BSD-3-Clause
// The K largest of every patch, kLanes patches at a time (see core/keep/keep.hpp for the rules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/cpu_variant.hpp"
#include "core/keep/keep_contract.hpp"

namespace brivel {

// Blocks of kLanes patches among N patches.
std::size_t keepBlockCount(std::size_t N);

// Doubles of scratch one worker needs for M coefficients a patch and K = count.
std::size_t keepBlockScratchSize(std::size_t M, std::size_t count);

// What the per-patch rule keeps of the patches of blocks [firstBlock, lastBlock), for
// 1 <= call.count < call.M - call.exempt; outIm only for complex data. `keys` holds call.M
// keys, for a block left to the patch-by-patch path.
void keepLargestOfBlocks(const KeepCall& call, std::size_t firstBlock, std::size_t lastBlock,
                         double* scratch, std::uint64_t* keys, double* outRe, double* outIm,
                         CpuVariant variant);

}  // namespace brivel
