// SPDX-License-Identifier: BSD-3-Clause
// The argument contract of the direction estimator:
//   directions = Pick_Dir(patches, table, k, level)
// patches is M-by-N, table the M-by-D direction table, k the kept-coefficient count and
// level the decomposition level.
#pragma once

#include <cstddef>

#include "core/arguments.hpp"

namespace brivel {

struct PickDirCall {
  std::size_t M = 0;
  std::size_t N = 0;
  const double* patches = nullptr;  // real plane only
  const double* table = nullptr;
  std::size_t D = 0;
  std::size_t k = 0;  // clamped to 0 .. M
  int level = 0;
};

// Checks a Pick_Dir call in the documented order and, when it may go on, fills `call`.
// `inputs` describes the first min(nInputs, 4) inputs.
bool checkPickDirCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                      Message& error);

}  // namespace brivel
