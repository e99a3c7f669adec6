// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/transform_contract.hpp"

#include "core/base/truncate.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {

// Turns a host's arguments into a checked TransformCall. checkTransformCall tests argument counts,
// shapes and value types, gathers the pieces into TransformSettings and hands them to
// makeTransformCall, which tests the table and direction values without knowing about Argument and
// reports a TransformFault. That fault is then worded as a message for the host. The call is
// filled in only once every test has passed.
bool makeTransformCall(const TransformSettings& settings, TransformCall& call,
                       TransformFault& fault) {
  using Kind = TransformFault::Kind;
  fault = TransformFault{};
  const std::size_t M = settings.M;
  const std::size_t N = settings.N;
  if (settings.tableRows != M) {
    fault.kind = Kind::kTableRows;
    return false;
  }
  if (settings.geometryCount < N) {
    fault.kind = Kind::kGeometryCount;
    return false;
  }
  // Relies on the row test above: the scan reads M * D entries, which matches the table's size
  // only when its rows equal M.
  const std::size_t entry = firstBadTableEntry(settings.table, M, settings.D);
  if (entry < M * settings.D) {
    fault.kind = Kind::kTableEntry;
    // Splits the column-major offset into zero-based parts: with M = 4, entry 6 is row 2, column
    // 1, which the message shows as (3, 2).
    fault.row = entry % M;
    fault.column = entry / M;
    return false;
  }
  const std::size_t bad = firstBadDirection(settings.geometry, N, M, settings.D);
  if (bad < N) {
    fault.kind = Kind::kDirection;
    // For a direction fault, column holds the patch index and row stays unused.
    fault.column = bad;
    return false;
  }
  call.M = M;
  call.N = N;
  call.isComplex = settings.isComplex;
  call.dataReal = settings.dataReal;
  call.dataImag = settings.dataImag;
  call.geometry = settings.geometry;
  call.table = settings.table;
  call.D = settings.D;
  // The level has no range test, as haarPassCount runs no passes for 0 or less.
  call.level = truncateToInt(settings.level);
  return true;
}

bool checkTransformCall(int nOutputs, int nInputs, const Argument* inputs, const char* dataName,
                        TransformCall& call, Message& error) {
  if (nInputs > 4) {
    error.set("There are at most 4 input parameters allowed!");
    return false;
  }
  if (nInputs < 3) {
    error.set("There are at least 3 input parameters required!");
    return false;
  }
  // Past this point there are exactly four inputs, so inputs[3] can be read.
  if (nInputs == 3) {
    error.set("The decomposition level (fourth input) is required!");
    return false;
  }
  if (nOutputs != 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  const Argument& data = inputs[0];
  const Argument& geometry = inputs[1];
  const Argument& table = inputs[2];
  const Argument& level = inputs[3];
  // Compares columns only; makeTransformCall later tests how many values the geometry holds.
  if (geometry.cols != data.cols) {
    error.set("Number of patches is not equal to number of geometric information!");
    return false;
  }
  if (table.rows != data.rows) {
    error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
    return false;
  }

  // The shapes fit; now what the values must be for the work to stay inside the inputs.
  TransformSettings settings;
  // Evaluation stops at the first failure, so error describes that one, and level is read as a
  // scalar only after passing its own type check.
  if (!checkFullDouble(data, dataName, error) ||
      !checkFullDouble(geometry, "geometric information (second input)", error) ||
      !checkFullDouble(table, "Table (third input)", error) ||
      !checkFullDouble(level, "decomposition level (fourth input)", error) ||
      !readScalar(level, "decomposition level (fourth input)", settings.level, error)) {
    return false;
  }
  settings.M = data.rows;
  settings.N = data.cols;
  settings.isComplex = data.isComplex;
  settings.dataReal = data.real;
  settings.dataImag = data.imag;
  settings.geometry = geometry.real;
  settings.geometryCount = geometry.count();
  settings.table = table.real;
  settings.tableRows = table.rows;
  settings.D = table.cols;
  TransformFault fault;
  if (makeTransformCall(settings, call, fault)) {
    return true;
  }
  using Kind = TransformFault::Kind;
  switch (fault.kind) {
    // Not reached from here, because table.rows was already compared with data.rows.
    case Kind::kTableRows:
      error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
      break;
    case Kind::kGeometryCount:
      error.set("The geometric information holds fewer values than there are patches!");
      break;
    case Kind::kTableEntry:
      error.set("Entry (%zu, %zu) of the Table is not a pixel number from 1 to %zu!", fault.row + 1,
                fault.column + 1, settings.M);
      break;
    case Kind::kDirection:
      error.set("The direction value of patch %zu does not select a column of the Table!",
                fault.column + 1);
      break;
    case Kind::kNone:
      break;
  }
  return false;
}

}  // namespace brivel
