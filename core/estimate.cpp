#include "core/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/haar.hpp"
#include "core/reorder.hpp"
#include "core/truncate.hpp"

namespace brivel {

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
  call.k = k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), call.M);
  call.level = truncateToInt(levelValue);
  return true;
}

double sumOfLargest(double* energy, std::size_t M, std::size_t k) {
  if (k == 0) {
    return 0.0;
  }
  for (std::size_t j = 0; j < M; ++j) {
    if (std::isnan(energy[j])) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  std::nth_element(energy, energy + (k - 1), energy + M, std::greater<>());
  std::sort(energy, energy + (k - 1), std::greater<>());
  double score = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    score += energy[j];
  }
  return score;
}

std::size_t pickDirScratchSize(const PickDirCall& call) {
  return call.N == 0 ? 0 : 2 * call.M;  // candidate vector, kernel scratch
}

void pickDirections(const PickDirCall& call, double* directions, double* scratch) {
  if (call.N == 0) {
    return;  // and scratch is empty
  }
  const std::size_t M = call.M;
  double* candidate = scratch;
  double* kernelScratch = scratch + M;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double* patch = call.patches + i * M;
    double best = 0.0;
    std::size_t choice = 0;
    for (std::size_t d = 0; d < call.D && M > 0; ++d) {
      gatherByColumn(patch, M, call.table + d * M, candidate);
      haarForward(candidate, M, call.level, kernelScratch);
      for (std::size_t j = 0; j < M; ++j) {
        candidate[j] *= candidate[j];
      }
      const double score = sumOfLargest(candidate, M, call.k);
      if (score > best) {
        best = score;
        choice = d;
      }
    }
    directions[i] = static_cast<double>(choice + 1);
  }
}

}  // namespace brivel
