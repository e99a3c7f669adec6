// SPDX-License-Identifier: BSD-3-Clause
// The argument contract of the direction estimator:
//   directions = Pick_Dir(patches, table, k, level)
// patches is M-by-N, table the M-by-D direction table, k the kept-coefficient count and
// level the decomposition level.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

struct PickDirCall {
  std::size_t M = 0;
  std::size_t N = 0;
  const double* patches = nullptr;  // real plane only
  const double* table = nullptr;
  std::size_t D = 0;
  std::size_t k = 0;  // clamped to 0 .. M
  int level = 0;
  // The rate-aware choice: the winner maximises score - lambda * bits[d] (no bits: the plain
  // rule). lambda and every bit count finite and >= 0.
  double lambda = 0.0;
  const double* bits = nullptr;  // D values, or null
};

// Checks a Pick_Dir call in the documented order and, when it may go on, fills `call`.
// `inputs` describes the first min(nInputs, 4) inputs.
bool checkPickDirCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                      Message& error);

// The rated estimator, which also gives the scores:
//   [directions, scores] = Brivel_Pick_Dir_Rated(patches, table, k, level, lambda, bits)
// The first four inputs as Pick_Dir reads them (and refuses them), lambda (default 0) a real
// scalar, bits (default none) D real values or empty; 0 to 2 outputs. `inputs` describes the
// first min(nInputs, 6).
bool checkPickDirRatedCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                           Message& error);

}  // namespace brivel
