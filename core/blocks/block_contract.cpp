// SPDX-License-Identifier: BSD-3-Clause
#include "core/blocks/block_contract.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/base/truncate.hpp"
#include "core/grid/paste_contract.hpp"

namespace brivel {
namespace {

// Turns a block transform request into a checked BlockTransformCall in two layers.
// checkBlockTransformCall reads the host's inputs into a BlockTransformSettings;
// makeBlockTransformCall tests those values and reports a failure as a fault kind and index, with
// no wording. The first layer then words that fault as the error message. The two list functions
// build their texts from kBlockKinds, so the texts follow that table. The names here are indexed
// by input position, from 0.
constexpr const char* kNames[5] = {"data (first input)", "transform kind (second input)",
                                   "patch size (third input)", "decomposition level (fourth input)",
                                   "inverse flag (fifth input)"};

// Returns false whatever the fault, so a check can record it and leave in one statement; index
// stays 0 for faults that concern no single value.
bool failed(BlockTransformFault& fault, BlockTransformFault::Kind kind, std::size_t index = 0) {
  fault.kind = kind;
  fault.index = index;
  return false;
}

}  // namespace

// Joins the table's entries into one phrase: three entries read as "a, b or c", two as "a or b".
// The text grows in a local buffer because Message::set replaces the whole message.
void listModuleCodes(Message& list) {
  char text[256] = "";
  for (std::size_t i = 0; i < kBlockKindCount; ++i) {
    const BlockKindEntry& entry = kBlockKinds[i];
    const char* const separator = i == 0 ? "" : i + 1 == kBlockKindCount ? " or " : ", ";
    const std::size_t used = std::strlen(text);
    // The text so far is at most 255 characters, so at least one byte is left and a list that is
    // too long is cut but still terminated.
    std::snprintf(text + used, sizeof text - used, "%s%g (%s)", separator, entry.moduleCode,
                  entry.label);
  }
  list.set("%s", text);
}

void listCandidateBits(Message& list) {
  char text[256] = "";
  for (const BlockKindEntry& entry : kBlockKinds) {
    if (entry.candidateBit != 0) {
      // Kinds with no bit are skipped, so an empty text, not the loop position, marks the first
      // one listed.
      const std::size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, "%s%u (%s)", used == 0 ? "" : ", ",
                    entry.candidateBit, entry.label);
    }
  }
  list.set("%s", text);
}

bool makeBlockTransformCall(const BlockTransformSettings& settings, BlockTransformCall& call,
                            BlockTransformFault& fault) {
  using Kind = BlockTransformFault::Kind;
  fault = BlockTransformFault{};
  const BlockKindEntry* const entry = kindWithModuleCode(settings.options.kind);
  if (entry == nullptr) {
    return failed(fault, Kind::kKind);
  }
  std::size_t h = settings.options.height;
  std::size_t w = settings.options.width;
  // A height of 0 stands for no size given: the blocks are then square, and any width in the
  // options is overwritten.
  if (h == 0) {
    h = w = patchSide(settings.M);
  }
  std::size_t values = 0;
  // The sides must account for exactly M values: with M = 64, 8 by 8 passes, while 8 by 4 makes 32
  // and is a shape fault.
  if (h == 0 || !multiplySizes(h, w, values) || values != settings.M) {
    return failed(fault, Kind::kShape);
  }
  if (!kindFits(*entry, h, w)) {
    return failed(fault, Kind::kSides);
  }
  const std::size_t count = settings.M * settings.N;
  for (std::size_t i = 0; i < count; ++i) {
    // Tested before the size limit because NaN compares false with any limit and would pass that
    // test.
    if (!std::isfinite(settings.data[i])) {
      return failed(fault, Kind::kNotFinite, i);
    }
    if (std::fabs(settings.data[i]) > kLargestBlockValue) {
      return failed(fault, Kind::kTooLarge, i);
    }
  }
  // The call is filled only after the last check, so a refused request leaves it as it was.
  call.data = settings.data;
  call.M = settings.M;
  call.N = settings.N;
  call.kind = entry->kind;
  call.height = h;
  call.width = w;
  // A level of 2.7 becomes 2, and +Inf becomes INT_MAX.
  call.level = truncateToInt(settings.options.level);
  call.inverse = settings.options.inverse;
  call.rowMajor = settings.rowMajor;
  return true;
}

bool checkBlockTransformCall(int nOutputs, int nInputs, const Argument* inputs,
                             BlockTransformCall& call, Message& error) {
  if (nInputs > 5) {
    error.set("There are at most 5 input parameters allowed!");
    return false;
  }
  if (nInputs < 2) {
    error.set("There are at least 2 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  const Argument& data = inputs[0];
  if (!checkFullDouble(data, kNames[0], error) || !checkMatrix(data, kNames[0], error)) {
    return false;
  }
  if (data.isComplex) {
    error.set("The %s must be real!", kNames[0]);
    return false;
  }
  BlockTransformSettings settings;
  settings.data = data.real;
  settings.M = data.rows;
  settings.N = data.cols;
  if (!readRealScalar(inputs[1], kNames[1], settings.options.kind, error)) {
    return false;
  }
  // Empty inputs from the third on take their defaults.
  const bool sized = nInputs >= 3 && inputs[2].count() > 0;
  if (sized) {
    const std::size_t noStep[2] = {1, 1};
    PatchShape shape;
    if (!readPatchShape(data.rows, &inputs[2], kNames[2], kNames[0], noStep, kNames[2], shape,
                        error)) {
      return false;
    }
    settings.options.height = shape.height;
    settings.options.width = shape.width;
  }
  // The order of the conditions matters: the input is touched only if it was passed, and read only
  // if it holds a value. Only a failed read returns.
  if (nInputs >= 4 && inputs[3].count() > 0 &&
      !readRealScalar(inputs[3], kNames[3], settings.options.level, error)) {
    return false;
  }
  if (nInputs >= 5 && inputs[4].count() > 0) {
    double inverse = 0.0;
    if (!readRealScalar(inputs[4], kNames[4], inverse, error)) {
      return false;
    }
    // Compared exactly, so 0.5 is refused rather than rounded; NaN was already refused by
    // readRealScalar.
    if (inverse != 0.0 && inverse != 1.0) {
      error.set("The %s must be 0 or 1!", kNames[4]);
      return false;
    }
    settings.options.inverse = inverse == 1.0;
  }
  BlockTransformFault fault;
  if (makeBlockTransformCall(settings, call, fault)) {
    return true;
  }
  using Kind = BlockTransformFault::Kind;
  switch (fault.kind) {
    case Kind::kNotFinite:
      // The fault's index counts from 0 and the message from 1, so index 64 is reported as entry
      // 65.
      error.set("The %s must be finite (entry %zu is not)!", kNames[0], fault.index + 1);
      break;
    case Kind::kTooLarge:
      error.set("The %s must be at most %.4g in size (entry %zu is %.4g)!", kNames[0],
                kLargestBlockValue, fault.index + 1, settings.data[fault.index]);
      break;
    case Kind::kKind: {
      Message kinds;
      listModuleCodes(kinds);
      error.set("The %s must be %s!", kNames[1], kinds.text());
      break;
    }
    case Kind::kShape:
      error.set("The %s must have n^2 rows (n-by-n blocks), or the %s be given!", kNames[0],
                kNames[2]);
      break;
    case Kind::kSides:
      error.set("The %s takes blocks whose sides are powers of two!", kNames[1]);
      break;
    // A false return comes with one of the other kinds set, so this case only completes the
    // switch.
    case Kind::kNone:
      break;
  }
  return false;
}

}  // namespace brivel
