// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/coded_rate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/portable_math.hpp"
#include "core/rate/quantiser.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

// A worker sorts at least this many values.
constexpr std::size_t kMinValuesPerWorker = std::size_t{1} << 16;

// The bits of n symbols sorted ascending: sum of count * log2(n / count) over equal runs.
double sortedEntropyBits(const double* sorted, std::size_t n) {
  double bits = 0.0;
  const double total = static_cast<double>(n);
  std::size_t i = 0;
  // Each pass takes one run of equal symbols, and j starts past i, so the loop always advances.
  // Sorted {0, 0, 0, 1} gives 3 * log2(4/3) + 1 * log2(4), about 3.25 bits. A small negative
  // coefficient quantises to -0.0, which equals 0.0 and so joins the same run.
  while (i < n) {
    std::size_t j = i + 1;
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

// Must succeed before codedRate runs; false means a size overflowed or an array could not be had.
bool CodedRateWorkspace::allocate(const CodedRateCall& call, const Execution& execution) {
  std::size_t values = 0;
  if (!multiplySizes(call.M, call.N, values)) {
    return false;
  }
  workers = workersFor(execution.threads, values, kMinValuesPerWorker);
  // Work is split by position, so workers beyond M would idle. At least one stays even for M = 0,
  // because the directions are sorted in the first worker's slice.
  workers = std::max<std::size_t>(1, std::min(workers, call.M));
  std::size_t count = 0;
  return multiplySizes(workers, call.N, count) && symbols.allocate(count) &&
         position.allocate(call.M + 1);
}

void codedRate(const CodedRateCall& call, double bits[2], CodedRateWorkspace& workspace,
               const Execution& /*execution*/) {
  const std::size_t N = call.N;
  double* const perPosition = workspace.position.data();
  double* const symbols = workspace.symbols.data();
  StopRequest* const stop = currentStopRequest();
  parallelFor(call.M, workspace.workers, 1,
              [&](std::size_t worker, std::size_t first, std::size_t last) {
                // Each worker sorts in its own N values and writes only its own positions, so no
                // locking is needed.
                double* const values = symbols + worker * N;
                for (std::size_t j = first; j < last; ++j) {
                  if (shouldStop(stop, worker)) {  // a position is a long sort
                    return;
                  }
                  const double edge = roundingEdge(0.5);  // plain rounding
                  for (std::size_t i = 0; i < N; ++i) {
                    values[i] = quantiseValue(call.coefficients[i * call.M + j], call.step, edge);
                  }
                  std::sort(values, values + N);
                  perPosition[j] = sortedEntropyBits(values, N);
                }
              });
  bits[0] = 0.0;
  bits[1] = 0.0;
  // After a stop some positions may never have been written, so they are not summed and both
  // results stay 0.
  if (callStopped()) {
    return;
  }
  // Summing after the parallel part, in position order, keeps the rounding independent of the
  // number of workers.
  double total = 0.0;
  for (std::size_t j = 0; j < call.M; ++j) {
    total += perPosition[j];
  }
  bits[0] = total;
  bits[1] = 0.0;
  if (call.directions != nullptr && N > 0) {
    // The workers are done with symbols here, so its first N values can be reused; the caller's
    // directions stay unsorted.
    std::copy(call.directions, call.directions + N, symbols);
    std::sort(symbols, symbols + N);
    bits[1] = sortedEntropyBits(symbols, N);
  }
}

}  // namespace brivel
