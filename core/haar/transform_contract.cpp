// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/transform_contract.hpp"

#include "core/base/truncate.hpp"
#include "core/haar/reorder.hpp"

namespace brivel {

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
  if (geometry.cols != data.cols) {
    error.set("Number of patches is not equal to number of geometric information!");
    return false;
  }
  if (table.rows != data.rows) {
    error.set("Number of pixels in a patch is not equal to number of pixels in the Table");
    return false;
  }

  // The shapes fit; now what the values must be for the work to stay inside the inputs.
  double levelValue = 0.0;
  if (!checkFullDouble(data, dataName, error) ||
      !checkFullDouble(geometry, "geometric information (second input)", error) ||
      !checkFullDouble(table, "Table (third input)", error) ||
      !checkFullDouble(level, "decomposition level (fourth input)", error) ||
      !readScalar(level, "decomposition level (fourth input)", levelValue, error)) {
    return false;
  }
  const std::size_t M = data.rows;
  const std::size_t N = data.cols;
  if (geometry.count() < N) {
    error.set("The geometric information holds fewer values than there are patches!");
    return false;
  }
  if (!checkTableEntries(table.real, M, table.cols, error)) {
    return false;
  }
  const std::size_t bad = firstBadDirection(geometry.real, N, M, table.cols);
  if (bad < N) {
    error.set("The direction value of patch %zu does not select a column of the Table!", bad + 1);
    return false;
  }

  call.M = M;
  call.N = N;
  call.isComplex = data.isComplex;
  call.dataReal = data.real;
  call.dataImag = data.imag;
  call.geometry = geometry.real;
  call.table = table.real;
  call.D = table.cols;
  call.level = truncateToInt(levelValue);
  return true;
}

}  // namespace brivel
