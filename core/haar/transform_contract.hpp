// SPDX-License-Identifier: BSD-3-Clause
// The argument contract the forward and the backward transform share:
//   OUT = Name(data, geometry, table, level)
// data is M-by-N (real or complex), geometry holds one direction value per patch, table is
// the M-by-D direction table, level the decomposition level.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

struct TransformCall {
  std::size_t M = 0;
  std::size_t N = 0;
  bool isComplex = false;
  const double* dataReal = nullptr;
  const double* dataImag = nullptr;  // only when complex
  const double* geometry = nullptr;  // the first N values are read
  const double* table = nullptr;
  std::size_t D = 0;
  int level = 0;
};

// A transform call's settings as typed values, as a host's binding reads them.
struct TransformSettings {
  std::size_t M = 0;
  std::size_t N = 0;
  bool isComplex = false;
  const double* dataReal = nullptr;
  const double* dataImag = nullptr;
  const double* geometry = nullptr;  // geometryCount direction values
  std::size_t geometryCount = 0;
  const double* table = nullptr;  // tableRows-by-D, one-based pixel numbers
  std::size_t tableRows = 0;
  std::size_t D = 0;
  double level = 0.0;
};

// The first fault of the settings and its facts, for each host to word.
struct TransformFault {
  enum class Kind { kNone, kTableRows, kGeometryCount, kTableEntry, kDirection };
  Kind kind = Kind::kNone;
  std::size_t row = 0;     // zero-based: the table entry's row
  std::size_t column = 0;  // and column; or the patch whose direction fails
};

// Checks the settings in the documented order and fills `call`, or gives the first fault.
bool makeTransformCall(const TransformSettings& settings, TransformCall& call,
                       TransformFault& fault);

// Checks a transform call in the documented order and, when it may go on, fills `call`.
// `inputs` describes the first min(nInputs, 4) inputs; no other is read. `dataName` names the
// first input in messages, e.g. "patches (first input)".
bool checkTransformCall(int nOutputs, int nInputs, const Argument* inputs, const char* dataName,
                        TransformCall& call, Message& error);

}  // namespace brivel
