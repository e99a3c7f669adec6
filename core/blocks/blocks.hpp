// SPDX-License-Identifier: BSD-3-Clause
// The per-block work of the whole-block transform module, over checked calls
// (block_contract.hpp). Blocks are split over threads in contiguous ranges; each is computed
// the same way whichever thread takes it.
#pragma once

#include <cstddef>

#include "core/blocks/block_contract.hpp"
#include "core/blocks/block_transform.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

struct BlockTransformWorkspace {
  BlockTransform transform;
  ScratchArray<double> scratch;  // per worker
  std::size_t workers = 1;

  bool allocate(const BlockTransformCall& call, const Execution& execution);
};

// out: M-by-N, like the data.
void runBlockTransform(const BlockTransformCall& call, double* out,
                       BlockTransformWorkspace& workspace, const Execution& execution);

}  // namespace brivel
