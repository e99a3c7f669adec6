// SPDX-License-Identifier: BSD-3-Clause
#include "core/estimate_contract.hpp"

#include <algorithm>

#include "core/truncate.hpp"

namespace brivel {

// Checks a direction call and fills a PickDirCall with sizes, pointers to the caller's patches and
// table, and the two truncated scalars. Checks run in a fixed order and the first failure sets the
// message; nothing is written to the call until they have all passed. The pointers are not copies,
// so the inputs must outlive the call.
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
  const Argument& patches = inputs[0];
  const Argument& table = inputs[1];
  const Argument& kept = inputs[2];
  const Argument& level = inputs[3];
  if (table.rows != patches.rows) {
    error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
    return false;
  }

  const char* const keptName = "number of kept coefficients (third input)";
  const char* const levelName = "decomposition level (fourth input)";
  double keptValue = 0.0;
  double levelValue = 0.0;
  // The chain stops at the first failure, so types are checked before a scalar is read. The table
  // entries come last, against patches.rows, which equals the table's own row count by now.
  if (!checkFullDouble(patches, "patches (first input)", error) ||
      !checkFullDouble(table, "Table (second input)", error) ||
      !checkFullDouble(kept, keptName, error) || !checkFullDouble(level, levelName, error) ||
      !readScalar(kept, keptName, keptValue, error) ||
      !readScalar(level, levelName, levelValue, error) ||
      !checkTableEntries(table.real, patches.rows, table.cols, error)) {
    return false;
  }

  call.M = patches.rows;
  call.N = patches.cols;
  call.patches = patches.real;
  call.table = table.real;
  call.D = table.cols;
  const int k = truncateToInt(keptValue);
  // Negative counts become 0 before the unsigned cast could wrap them; with M = 16, 40 becomes 16.
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), call.M);
  call.level = truncateToInt(levelValue);
  return true;
}

}  // namespace brivel
