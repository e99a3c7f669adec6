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

// A call's settings as typed values, as a host's binding reads them.
struct PickDirSettings {
  const double* patches = nullptr;  // M-by-N, real
  std::size_t M = 0;
  std::size_t N = 0;
  const double* table = nullptr;  // tableRows-by-D, one-based pixel numbers
  std::size_t tableRows = 0;
  std::size_t D = 0;
  double k = 0.0;  // as Pick_Dir reads them
  double level = 0.0;
  // The rated choice: lambda (the module's may be no real scalar: refused in its order) and
  // the bits of each direction, when given.
  bool lambdaIsScalar = true;
  double lambda = 0.0;
  bool bitsGiven = false;
  const double* bits = nullptr;
  std::size_t bitCount = 0;
  bool bitsAreFullDouble = true;
  bool bitsReal = true;
};

// The first fault of the settings and its facts, for each host to word.
struct PickDirFault {
  enum class Kind { kNone, kTableRows, kTableEntry, kLambdaForm, kLambda, kBitsForm, kBits, kBit };
  Kind kind = Kind::kNone;
  std::size_t row = 0;     // zero-based: the table entry's row
  std::size_t column = 0;  // and column; or the direction whose bits fail
};

// Checks the settings in the module's order and fills `call`, or gives the first fault.
bool makePickDirCall(const PickDirSettings& settings, PickDirCall& call, PickDirFault& fault);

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
