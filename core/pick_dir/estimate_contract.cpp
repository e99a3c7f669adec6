// SPDX-License-Identifier: BSD-3-Clause
#include "core/pick_dir/estimate_contract.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/truncate.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {
namespace {

// Checks the arguments of the two direction estimators and turns them into one call description.
// Both entry points check the counts, read the four shared inputs into settings, let
// makePickDirCall validate the values, and have its fault worded by describe. Faults travel as a
// kind plus indices, so a caller with typed settings can use makePickDirCall without these
// messages. The order of the checks decides which error is reported when several apply.
constexpr const char* kKeptName = "number of kept coefficients (third input)";
constexpr const char* kLevelName = "decomposition level (fourth input)";
constexpr const char* kLambdaName = "rate weight lambda (fifth input)";
constexpr const char* kBitsName = "direction bits (sixth input)";

bool failed(PickDirFault& fault, PickDirFault::Kind kind) {
  fault.kind = kind;
  return false;
}

// The four inputs the two estimators share, after the counts: their shapes and classes, k
// and the level, as settings.
bool readEstimatorInputs(const Argument* inputs, PickDirSettings& settings, Message& error) {
  const Argument& patches = inputs[0];
  const Argument& table = inputs[1];
  // Compared before the class checks, so a row mismatch is the error reported even when an input
  // also has the wrong class.
  if (table.rows != patches.rows) {
    error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
    return false;
  }
  if (!checkFullDouble(patches, "patches (first input)", error) ||
      !checkFullDouble(table, "Table (second input)", error) ||
      !checkFullDouble(inputs[2], kKeptName, error) ||
      !checkFullDouble(inputs[3], kLevelName, error) ||
      !readScalar(inputs[2], kKeptName, settings.k, error) ||
      !readScalar(inputs[3], kLevelName, settings.level, error)) {
    return false;
  }
  // Only pointers are stored, so the inputs must outlive the settings and the call made from them.
  settings.patches = patches.real;
  settings.M = patches.rows;
  settings.N = patches.cols;
  settings.table = table.real;
  settings.tableRows = table.rows;
  settings.D = table.cols;
  return true;
}

// The module's words for a fault; `deferred` holds what a form check of the rated inputs
// said.
void describe(const PickDirFault& fault, const PickDirSettings& settings, const Message& deferred,
              Message& error) {
  using Kind = PickDirFault::Kind;
  switch (fault.kind) {
    case Kind::kTableRows:
      error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
      return;
    case Kind::kTableEntry:
      error.set("Entry (%zu, %zu) of the Table is not a pixel number from 1 to %zu!", fault.row + 1,
                fault.column + 1, settings.M);
      return;
    case Kind::kLambdaForm:
    case Kind::kBitsForm:
      // The stored text goes through %s so that a percent sign in it is not read as a format.
      error.set("%s", deferred.text());
      return;
    case Kind::kLambda:
      error.set("The %s must be finite and >= 0!", kLambdaName);
      return;
    case Kind::kBits:
      error.set("The %s must be %zu real values, one a table column!", kBitsName, settings.D);
      return;
    case Kind::kBit:
      error.set("The %s must be finite and >= 0 (entry %zu is not)!", kBitsName, fault.column + 1);
      return;
    case Kind::kNone:
      return;
  }
}

}  // namespace

bool makePickDirCall(const PickDirSettings& settings, PickDirCall& call, PickDirFault& fault) {
  using Kind = PickDirFault::Kind;
  fault = PickDirFault{};
  const std::size_t M = settings.M;
  // readEstimatorInputs has already refused such a table; this catches settings filled in by
  // another caller.
  if (settings.tableRows != M) {
    return failed(fault, Kind::kTableRows);
  }
  // The index runs down the columns, and one of M * D or more means no bad entry. With M = 64,
  // index 130 is row 2, column 2, reported as entry (3, 3).
  const std::size_t entry = firstBadTableEntry(settings.table, M, settings.D);
  if (entry < M * settings.D) {
    fault.row = entry % M;
    fault.column = entry / M;
    return failed(fault, Kind::kTableEntry);
  }
  if (!settings.lambdaIsScalar) {
    return failed(fault, Kind::kLambdaForm);
  }
  // The negated comparison also refuses NaN, for which >= is false; isfinite then refuses
  // infinity.
  if (!(settings.lambda >= 0.0) || !std::isfinite(settings.lambda)) {
    return failed(fault, Kind::kLambda);
  }
  if (settings.bitsGiven) {
    if (!settings.bitsAreFullDouble) {
      return failed(fault, Kind::kBitsForm);
    }
    if (!settings.bitsReal || settings.bitCount != settings.D) {
      return failed(fault, Kind::kBits);
    }
    for (std::size_t d = 0; d < settings.D; ++d) {
      if (!(settings.bits[d] >= 0.0) || !std::isfinite(settings.bits[d])) {
        fault.column = d;
        return failed(fault, Kind::kBit);
      }
    }
  }
  // `call` is written only from here on, so a fault leaves it as it was.
  call.M = M;
  call.N = settings.N;
  call.patches = settings.patches;
  call.table = settings.table;
  call.D = settings.D;
  const int k = truncateToInt(settings.k);
  // The sign is tested before the cast, since a negative k would turn into a huge size and be
  // clamped to M rather than 0. With M = 64, k = 100 gives 64 and k = -3 gives 0.
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), M);
  call.level = truncateToInt(settings.level);
  call.lambda = settings.lambda;
  call.bits = settings.bitsGiven ? settings.bits : nullptr;
  return true;
}

bool checkPickDirCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                      Message& error) {
  if (nInputs > 4) {
    error.set("There are at most 4 input parameters allowed!");
    return false;
  }
  if (nInputs < 4) {
    error.set("There are at least 4 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There are at most 1 output parameters allowed!");
    return false;
  }
  if (nOutputs < 1) {
    error.set("There are at most 1 output parameters required!");
    return false;
  }
  PickDirSettings settings;
  if (!readEstimatorInputs(inputs, settings, error)) {
    return false;
  }
  PickDirFault fault;
  if (makePickDirCall(settings, call, fault)) {
    return true;
  }
  // No lambda or bits are read here, so the settings keep their defaults, the two form faults
  // cannot arise and an empty message is enough.
  describe(fault, settings, Message{}, error);
  return false;
}

bool checkPickDirRatedCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                           Message& error) {
  if (nInputs > 6) {
    error.set("There are at most 6 input parameters allowed!");
    return false;
  }
  if (nInputs < 4) {
    error.set("There are at least 4 input parameters required!");
    return false;
  }
  if (nOutputs > 2) {
    error.set("There are at most 2 output parameters allowed!");
    return false;
  }
  PickDirSettings settings;
  if (!readEstimatorInputs(inputs, settings, error)) {
    return false;
  }
  // The rated inputs' own form, said after the table's entries, as the module orders them.
  Message deferred;
  if (nInputs > 4) {
    settings.lambdaIsScalar = checkFullDouble(inputs[4], kLambdaName, deferred) &&
                              readRealScalar(inputs[4], kLambdaName, settings.lambda, deferred);
  }
  // An empty sixth input counts as absent: bits stays null in the call and the plain rule applies.
  if (nInputs > 5 && inputs[5].count() > 0) {
    const Argument& bits = inputs[5];
    // When lambda has failed, the bits are not checked, which keeps lambda's message in
    // `deferred`; makePickDirCall reports lambda before it reaches the bits.
    settings.bitsAreFullDouble =
        settings.lambdaIsScalar && checkFullDouble(bits, kBitsName, deferred);
    settings.bitsGiven = true;
    settings.bits = bits.real;  // null unless full double, and then refused
    settings.bitCount = bits.count();
    settings.bitsReal = !bits.isComplex;
  }
  PickDirFault fault;
  if (makePickDirCall(settings, call, fault)) {
    return true;
  }
  describe(fault, settings, deferred, error);
  return false;
}

}  // namespace brivel
