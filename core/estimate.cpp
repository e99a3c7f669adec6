#include "core/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/haar.hpp"
#include "core/reorder.hpp"
#include "core/truncate.hpp"

namespace brivel {
namespace {

// Up to this k the k largest are kept by insertion into a small sorted list, which costs about
// M comparisons when few values beat the current k-th; beyond it a selection by partition.
constexpr std::size_t kInsertionLimit = 32;

// Whether any of the (non-negative or NaN) values is NaN: their sum is NaN exactly then. Four
// running sums let the compiler use vector adds.
bool hasNaN(const double* values, std::size_t count) {
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    sums[0] += values[j];
    sums[1] += values[j + 1];
    sums[2] += values[j + 2];
    sums[3] += values[j + 3];
  }
  for (; j < count; ++j) {
    sums[0] += values[j];
  }
  return std::isnan(sums[0] + sums[1] + sums[2] + sums[3]);
}

// Puts v into the descending list[0 .. pos], shifting smaller entries down; list[pos] is
// given up.
inline void insertDescending(double* list, std::size_t pos, double v) {
  for (; pos > 0 && list[pos - 1] < v; --pos) {
    list[pos] = list[pos - 1];
  }
  list[pos] = v;
}

}  // namespace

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
  if (hasNaN(energy, M)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (k <= kInsertionLimit) {
    // energy[0 .. k-1] becomes the k largest so far, in descending order: after sorting the
    // first k, each later value that beats the smallest of them (for typical patches: few)
    // is inserted in its place.
    for (std::size_t j = 1; j < k; ++j) {
      insertDescending(energy, j, energy[j]);
    }
    for (std::size_t j = k; j < M; ++j) {
      if (energy[j] > energy[k - 1]) {
        insertDescending(energy, k - 1, energy[j]);
      }
    }
  } else {
    std::nth_element(energy, energy + (k - 1), energy + M, std::greater<>());
    std::sort(energy, energy + (k - 1), std::greater<>());
  }
  double score = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    score += energy[j];
  }
  return score;
}

bool PickDirWorkspace::allocate(const PickDirCall& call) {
  if (call.N == 0 || call.M == 0 || call.D == 0) {
    return true;  // every patch gets 1 without any work
  }
  // M and M * D count elements that exist in memory, so neither product overflows.
  return values.allocate(2 * call.M) && indices.allocate(call.M * call.D);
}

void pickDirections(const PickDirCall& call, double* directions, PickDirWorkspace& workspace) {
  const std::size_t M = call.M;
  if (call.N == 0) {
    return;
  }
  if (M == 0 || call.D == 0) {
    std::fill(directions, directions + call.N, 1.0);  // every score is 0
    return;
  }
  std::size_t* const indices = workspace.indices.data();
  tableToIndices(call.table, M * call.D, indices);
  const std::size_t passes = haarPassCount(M, call.level);
  double* const energy = workspace.values.data();
  double* const kernelScratch = energy + M;
  for (std::size_t i = 0; i < call.N; ++i) {
    const double* patch = call.patches + i * M;
    double best = 0.0;
    std::size_t choice = 0;
    for (std::size_t d = 0; d < call.D; ++d) {
      haarAnalyseGathered(patch, indices + d * M, M, passes, energy, kernelScratch);
      for (std::size_t j = 0; j < M; ++j) {
        energy[j] *= energy[j];
      }
      const double score = sumOfLargest(energy, M, call.k);
      if (score > best) {
        best = score;
        choice = d;
      }
    }
    directions[i] = static_cast<double>(choice + 1);
  }
}

}  // namespace brivel
