// The direction estimator:  directions = Pick_Dir(patches, table, k, level)
// Every table column d is tried on every patch: gather, haarForward, square, and score by the
// sum of the k largest squared coefficients; the highest score wins (strictly, so ties go to
// the lowest column) and the result is the one-based column number.
#pragma once

#include <cstddef>

#include "core/arguments.hpp"
#include "core/scratch.hpp"

namespace brivel {

struct PickDirCall {
  std::size_t M = 0;
  std::size_t N = 0;
  const double* patches = nullptr;  // real plane only
  const double* table = nullptr;
  std::size_t D = 0;
  std::size_t k = 0;  // clamped to 0 .. M
  int level = 0;
};

// Checks a Pick_Dir call in the documented order and, when it may go on, fills `call`.
// `inputs` describes the first min(nInputs, 4) inputs.
bool checkPickDirCall(int nOutputs, int nInputs, const Argument* inputs, PickDirCall& call,
                      Message& error);

// The sum of the k largest values of energy[0 .. M-1] (squares: non-negative or NaN), largest
// first: the top k entries of
// an ascending sort read downwards. NaN sorts above every number, so any NaN makes the sum
// NaN when k >= 1. Reorders `energy`.
double sumOfLargest(double* energy, std::size_t M, std::size_t k);

// Scratch of one call, O(M*D + M), allocated before the output is created.
struct PickDirWorkspace {
  ScratchArray<double> values;        // coefficients, kernel scratch
  ScratchArray<std::size_t> indices;  // the table as zero-based pixel indices

  bool allocate(const PickDirCall& call);
};

// Writes the chosen one-based column number of every patch to directions[0 .. N-1].
void pickDirections(const PickDirCall& call, double* directions, PickDirWorkspace& workspace);

}  // namespace brivel
