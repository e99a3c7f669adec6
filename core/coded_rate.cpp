// SPDX-License-Identifier: BSD-3-Clause
#include "core/coded_rate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/stop.hpp"

namespace brivel {
namespace {

// A worker sorts at least this many values.
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// The bits of n symbols sorted ascending: sum of count * log2(n / count) over equal runs.
double sortedEntropyBits(const double* sorted, std::size_t n) {
  // Sorting has put equal symbols side by side, so one pass counts each run. For 0 0 0 1 the runs
  // give 3 * log2(4/3) + 1 * log2(4), about 3.25 bits. A single run costs 0 bits, and so does n =
  // 0.
  double bits = 0.0;
  const double total = static_cast<double>(n);
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    // Exact comparison is right for rounded values, and it takes -0 and 0 as one symbol, which
    // matters since small negative coefficients round to -0.
    while (j < n && sorted[j] == sorted[i]) {
      ++j;
    }
    const double count = static_cast<double>(j - i);
    bits += count * portableLog2(total / count);
    i = j;
  }
  return bits;
}

}  // namespace

// Needs x finite and above 0; the entropy sum passes total / count, which is at least 1. It uses
// only frexp and plain arithmetic, not the library's logarithm.
double portableLog2(double x) {
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2)); log2(m) = 2 atanh(s) / ln 2, s = (m-1)/(m+1),
  // |s| < 0.172, from its series to s^23 (the next term is below 2^-60 of the sum).
  int e = 0;
  double m = std::frexp(x, &e);
  // frexp gives m in [1/2, 1). For x = 8 it gives m = 0.5 and e = 4, which become 1 and 3 here; s
  // is then 0 and the result exactly 3.
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 1.0 / 23.0;
  // Horner's scheme from the smallest term inwards, through the odd divisors down to 1.
  for (int k = 21; k >= 1; k -= 2) {
    series = series * s2 + 1.0 / static_cast<double>(k);
  }
  constexpr double kTwoOverLn2 = 2.8853900817779268147;  // 2 / ln 2
  return static_cast<double>(e) + s * series * kTwoOverLn2;
}

bool CodedRateWorkspace::allocate(const CodedRateCall& call, const Execution& execution) {
  std::size_t values = 0;
  if (!multiplySizes(call.M, call.N, values)) {
    return false;
  }
  workers = workersFor(execution.threads, values, kMinValuesPerWorker);
  // A position is the unit of work, so more workers than positions would idle; one remains even
  // when M is 0.
  workers = std::max<std::size_t>(1, std::min(workers, call.M));
  std::size_t count = 0;
  return multiplySizes(workers, call.N, count) && symbols.allocate(count) &&
         position.allocate(call.M + 1);
}

// bits[0] gets the sum of a separate entropy for each of the M positions, bits[1] the entropy of
// the directions or 0 without them. The workspace must have been allocated for the same call.
void codedRate(const CodedRateCall& call, double bits[2], CodedRateWorkspace& workspace,
               const Execution& /*execution*/) {
  const std::size_t N = call.N;
  double* const perPosition = workspace.position.data();
  double* const symbols = workspace.symbols.data();
  StopRequest* const stop = currentStopRequest();
  parallelFor(call.M, workspace.workers, 1,
              [&](std::size_t worker, std::size_t first, std::size_t last) {
                // Each worker sorts in its own N values, so no two share a buffer.
                double* const values = symbols + worker * N;
                for (std::size_t j = first; j < last; ++j) {
                  if (shouldStop(stop, worker)) {  // a position is a long sort
                    return;
                  }
                  for (std::size_t i = 0; i < N; ++i) {
                    // The coefficients lie patch after patch, M to each, so the index picks
                    // position j of patch i. Halves round away from zero: with a step of 0.5, 0.7
                    // becomes symbol 1 and 0.75 becomes 2.
                    values[i] = std::round(call.coefficients[i * call.M + j] / call.step);
                  }
                  std::sort(values, values + N);
                  perPosition[j] = sortedEntropyBits(values, N);
                }
              });
  // Cleared before the stop is looked at, so a stopped call returns zeros and not a sum over
  // unfinished positions.
  bits[0] = 0.0;
  bits[1] = 0.0;
  if (callStopped()) {
    return;
  }
  // Added here in order of position, not in the workers, so the rounding of the sum does not
  // depend on how they shared the work.
  double total = 0.0;
  for (std::size_t j = 0; j < call.M; ++j) {
    total += perPosition[j];
  }
  bits[0] = total;
  bits[1] = 0.0;
  if (call.directions != nullptr && N > 0) {
    // The parallel part is over, so the first worker's buffer is free to hold the copy; the
    // caller's directions are left unsorted.
    std::copy(call.directions, call.directions + N, symbols);
    std::sort(symbols, symbols + N);
    bits[1] = sortedEntropyBits(symbols, N);
  }
}

// On success `call` points into the inputs' own data, which must outlive it.
bool checkCodedRateCall(int nOutputs, int nInputs, const Argument* inputs, CodedRateCall& call,
                        Message& error) {
  if (nInputs > 3) {
    error.set("There are at most 3 input parameters allowed!");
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
  const char* const names[3] = {"coefficients (first input)", "quantiser step (second input)",
                                "directions (third input)"};
  for (int i = 0; i < nInputs; ++i) {
    if (!checkFullDouble(inputs[i], names[i], error) || !checkMatrix(inputs[i], names[i], error)) {
      return false;
    }
  }
  const Argument& data = inputs[0];
  if (data.isComplex) {
    error.set("The %s must be real!", names[0]);
    return false;
  }
  // Stays 0 for empty data, so the entry may be used only after a test of count().
  std::size_t largestAt = 0;
  for (std::size_t i = 0; i < data.count(); ++i) {
    if (!std::isfinite(data.real[i])) {
      error.set("The %s must be finite (entry %zu is not)!", names[0], i + 1);
      return false;
    }
    if (std::fabs(data.real[i]) > std::fabs(data.real[largestAt])) {
      largestAt = i;
    }
  }
  double step = 0.0;
  if (!readRealScalar(inputs[1], names[1], step, error)) {
    return false;
  }
  if (!(step > 0.0) || !std::isfinite(step)) {
    error.set("The %s must be finite and > 0!", names[1]);
    return false;
  }
  // c / step must be a number: past the largest double every coefficient would be one symbol.
  if (data.count() > 0 && !std::isfinite(data.real[largestAt] / step)) {
    // With a step of 1e-10, a coefficient of 1e300 would give 1e310, past the largest double.
    error.set("The %s %.4g codes coefficients up to %.4g in size; entry %zu is %.4g!", names[1],
              step, step * std::numeric_limits<double>::max(), largestAt + 1, data.real[largestAt]);
    return false;
  }
  call.coefficients = data.real;
  call.M = data.rows;
  call.N = data.cols;
  call.step = step;
  call.directions = nullptr;
  if (nInputs == 3) {
    const Argument& directions = inputs[2];
    // Only the number of values counts, so a row and a column both pass.
    if (directions.isComplex || directions.count() != call.N) {
      error.set("The %s must be %zu real values, one a patch!", names[2], call.N);
      return false;
    }
    for (std::size_t i = 0; i < call.N; ++i) {
      // NaN would break the ordering std::sort needs and would never equal itself in the run
      // count.
      if (std::isnan(directions.real[i])) {
        error.set("The %s hold a NaN at entry %zu!", names[2], i + 1);
        return false;
      }
    }
    call.directions = directions.real;
  }
  return true;
}

}  // namespace brivel
