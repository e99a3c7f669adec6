// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the whole-block transform module:
//   out = Brivel_Block_Transform(data, kind, patchSize, level, inverse)
// data: M-by-N real and finite, at most kLargestBlockValue in size, one h-by-w block (column-major)
// a column; kind: a code of core/blocks/block_kinds.hpp (the table's moduleCode); patchSize
// (optional): n or [h w] with h * w = M (default square); level (optional, default all passes):
// truncated as the transforms truncate it, Inf for every pass; inverse (optional, default 0): 1 for
// the inverse transform.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"
#include "core/blocks/block_transform.hpp"

namespace brivel {

struct BlockTransformCall {
  const double* data = nullptr;  // M-by-N, a block a column (or a row, rowMajor)
  std::size_t M = 0;
  std::size_t N = 0;
  BlockKind kind = BlockKind::kDct;
  std::size_t height = 0;
  std::size_t width = 0;
  int level = 0;
  bool inverse = false;
  bool rowMajor = false;  // every block stored row by row (NumPy's patches)
};

// What a call does, as a host's binding reads it from its arguments.
struct BlockTransformOptions {
  double kind = 0.0;       // a kind's moduleCode
  std::size_t height = 0;  // 0: square
  std::size_t width = 0;
  double level = 1e9;  // as the transforms take it: every pass
  bool inverse = false;
};

// A call: its blocks and options.
struct BlockTransformSettings {
  const double* data = nullptr;
  std::size_t M = 0;
  std::size_t N = 0;
  bool rowMajor = false;
  BlockTransformOptions options;
};

struct BlockTransformFault {
  enum class Kind { kNone, kNotFinite, kTooLarge, kKind, kShape, kSides };
  Kind kind = Kind::kNone;
  std::size_t index = 0;  // zero-based, block by block: the value at fault
};

bool makeBlockTransformCall(const BlockTransformSettings& settings, BlockTransformCall& call,
                            BlockTransformFault& fault);

// The kinds as the module takes them: "1 (scan), 2 (2-D DCT) or 3 (2-D Haar)".
void listModuleCodes(Message& list);
// The codec's candidate bits: "1 (2-D DCT), 2 (2-D Haar)".
void listCandidateBits(Message& list);

// Checks the module's call: 2 to 5 inputs, 0 or 1 outputs.
bool checkBlockTransformCall(int nOutputs, int nInputs, const Argument* inputs,
                             BlockTransformCall& call, Message& error);

}  // namespace brivel
