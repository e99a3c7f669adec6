// SPDX-License-Identifier: BSD-3-Clause
// The direction estimator:  directions = Pick_Dir(patches, table, k, level)
// Every table column d is tried on every patch: gather, haarForward, square, and score by the
// sum of the k largest squared coefficients, summed largest first; the highest score wins
// (strictly, so ties go to the lowest column, and a NaN score never wins) and the result is
// the one-based column number. The patches are scored kLanes at a time (core/pick_dir/scoring.hpp),
// blocks of them split over threads.
#pragma once

#include <cstddef>

#include "core/memory/scratch.hpp"
#include "core/pick_dir/estimate_contract.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

// Scratch of one call, allocated before the output is created: the table as indices and one
// block scratch per worker.
struct PickDirWorkspace {
  ScratchArray<std::size_t> indices;
  ScratchArray<double> blocks;
  ScratchArray<double> penalty;  // lambda * bits of every direction, for a rated call
  std::size_t workers = 1;
  std::size_t perWorker = 0;  // doubles of `blocks` each worker owns

  bool allocate(const PickDirCall& call, const Execution& execution);
};

// Writes the chosen one-based column number of every patch to directions[0 .. N-1], with
// the workers and kernels `workspace` was allocated for; and, when `scores` is not null, the
// D-by-N scores (patch i's at scores[i * D .. i * D + D - 1]).
//
// With bits (a rated call) the winner has the highest score - penalty[d], penalty[d] =
// lambda * bits[d]; the comparison starts from direction 1 at score 0, as the plain rule
// does, so lambda = 0 or no bits give the plain rule's answer bit for bit.
void pickDirections(const PickDirCall& call, double* directions, PickDirWorkspace& workspace,
                    const Execution& execution, double* scores = nullptr);

}  // namespace brivel
