// SPDX-License-Identifier: BSD-3-Clause
// The modules on the substitute host, on scaled-down forms of the Octave benchmark's
// workloads (same M, D, k and level; fewer patches).
#include <benchmark/benchmark.h>

#include <mutex>
#include <numeric>
#include <random>
#include <vector>

#include "modules.hpp"
#include "testhost.hpp"

namespace {

// Times whole module calls through their mexFunction entries, so argument checks and output
// creation count as well as the kernels. A workload is built once, before the timed loop, and its
// host arrays are passed unchanged to every call. The first group of benchmarks makes its calls
// from one thread, choosing a workload by index and, for the transforms, real or complex patches.
// The second group has several threads call at once, each on its own share of a set built once per
// thread count.
struct Workload {
  testhost::Array patches, table, geometry, k, level;
};

Workload makeWorkload(std::size_t M, std::size_t N, std::size_t D, double k, double level,
                      bool complex) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::vector<double> re(M * N);
  std::vector<double> im(M * N);
  for (double& v : re) v = value(rng);
  // Drawn even for real workloads, so the generator reaches the table and geometry in the same
  // state and both forms get the same directions.
  for (double& v : im) v = value(rng);
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<std::ptrdiff_t>(d * M);
    std::iota(first, first + static_cast<std::ptrdiff_t>(M), 1.0);
    // Column 0 stays the identity order 1..M; every other column is a random permutation of it.
    if (d > 0) std::shuffle(first, first + static_cast<std::ptrdiff_t>(M), rng);
  }
  std::vector<double> geometry(N);
  // Directions here are 0-based, 0 to D - 1, while the table's entries are 1-based.
  for (double& g : geometry) g = static_cast<double>(rng() % D);
  Workload w;
  w.patches = complex ? testhost::makeComplex(M, N, re, im) : testhost::makeReal(M, N, re);
  w.table = testhost::makeReal(M, D, table);
  w.geometry = testhost::makeReal(1, N, geometry);
  w.k = testhost::makeScalar(k);
  w.level = testhost::makeScalar(level);
  return w;
}

Workload workloadOf(const benchmark::State& state, bool complex = false) {
  switch (state.range(0)) {
    case 0:
      return makeWorkload(64, 4096, 8, 8, 3, complex);
    case 1:
      return makeWorkload(16, 16384, 4, 4, 2, complex);
    // Index 2 of the registered ranges lands here: 512 patches of 256 values, with 16 directions.
    default:
      return makeWorkload(256, 512, 16, 16, 4, complex);
  }
}

void BM_PickDir(benchmark::State& state) {
  const Workload w = workloadOf(state);
  for (auto _ : state) {
    testhost::call(Pick_Dir_mexFunction, 1,
                   {w.patches.get(), w.table.get(), w.k.get(), w.level.get()});
  }
  // Columns are patches, so workload 0 adds 4096 items an iteration and the rate reads as patches
  // a second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mxGetN(w.patches.get())));
}
BENCHMARK(BM_PickDir)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Forward(benchmark::State& state) {
  const Workload w = workloadOf(state, state.range(1) != 0);
  for (auto _ : state) {
    testhost::call(Brivel_Forward_Complex_mexFunction, 1,
                   {w.patches.get(), w.geometry.get(), w.table.get(), w.level.get()});
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mxGetN(w.patches.get())));
}
// Six runs: each of the three workloads with real patches (0) and then complex ones (1).
BENCHMARK(BM_Forward)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_Backward(benchmark::State& state) {
  const Workload w = workloadOf(state, state.range(1) != 0);
  for (auto _ : state) {
    testhost::call(Brivel_Backward_Complex_mexFunction, 1,
                   {w.patches.get(), w.geometry.get(), w.table.get(), w.level.get()});
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mxGetN(w.patches.get())));
}
BENCHMARK(BM_Backward)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Host threads calling at once: `state.threads()` callers each give a module an equal share
// of workload (a) (65536 patches in all) on every CPU; one caller is one call on the whole.
// Compare the patches a second of all callers together: equal figures mean the callers
// shared the workers.
constexpr std::size_t kConcurrentPatches = 65536;

const std::vector<Workload>& sharesFor(std::size_t callers) {
  // Indexed directly by the number of callers, so 8 is the largest count that fits; a wider
  // ThreadRange below needs both arrays enlarged.
  static std::vector<std::vector<Workload>> shares(9);
  static std::once_flag made[9];
  // All callers of a run arrive here together: one builds the shares while the others wait, and
  // afterwards they are only read. With 8 callers each share has 65536 / 8 = 8192 patches.
  std::call_once(made[callers], [callers] {
    for (std::size_t c = 0; c < callers; ++c) {
      shares[callers].push_back(makeWorkload(64, kConcurrentPatches / callers, 8, 8, 3, false));
    }
  });
  return shares[callers];
}

// This thread's share, run with `entry` (Pick_Dir, or a transform with its geometry).
void concurrentCalls(benchmark::State& state, testhost::Entry entry, bool transform) {
  const Workload& w = sharesFor(
      static_cast<std::size_t>(state.threads()))[static_cast<std::size_t>(state.thread_index())];
  for (auto _ : state) {
    if (transform) {
      testhost::call(entry, 1, {w.patches.get(), w.geometry.get(), w.table.get(), w.level.get()});
    } else {
      testhost::call(entry, 1, {w.patches.get(), w.table.get(), w.k.get(), w.level.get()});
    }
  }
  // Each thread reports only its own patches; the library sums them over the threads.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mxGetN(w.patches.get())));
}

void BM_ConcurrentPickDir(benchmark::State& state) {
  concurrentCalls(state, Pick_Dir_mexFunction, false);
}
void BM_ConcurrentForward(benchmark::State& state) {
  concurrentCalls(state, Brivel_Forward_Complex_mexFunction, true);
}
// Runs with 1, 2, 4 and 8 callers. Wall time is used because the callers' CPU time would leave out
// work done on other threads.
BENCHMARK(BM_ConcurrentPickDir)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcurrentForward)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
