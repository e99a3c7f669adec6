// SPDX-License-Identifier: BSD-3-Clause
// What sharing a call out over the worker pool costs: a call of empty work on warm workers
// (the cost of posting, waking and joining), starting the workers, and Pick_Dir's small calls
// split over every thread against one thread, to show the size from which splitting pays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/pick_dir/estimate.hpp"
#include "core/threads/pool.hpp"

namespace {

std::size_t allThreads() { return brivel::affinityCpuCount(); }

// One unit a slot, nothing done in it: all that is left is the pool's own cost.
void BM_PoolCall(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  std::vector<char> touched(workers);
  const auto touch = [&](std::size_t, std::size_t b, std::size_t e) {
    std::fill(touched.begin() + static_cast<std::ptrdiff_t>(b),
              touched.begin() + static_cast<std::ptrdiff_t>(e), 1);
  };
  brivel::parallelFor(workers, workers, 1, touch);  // the workers started
  for (auto _ : state) {
    brivel::parallelFor(workers, workers, 1, touch);
    benchmark::DoNotOptimize(touched.data());
  }
}
BENCHMARK(BM_PoolCall)->Arg(2)->Arg(4)->Arg(8)->Arg(static_cast<int>(allThreads()))->UseRealTime();

// How long after a call is shared out every worker it asked for is in it: each chunk waits
// (up to a millisecond) until all slots have arrived, and the counters say when the last
// did, on average.
void BM_PoolArrival(benchmark::State& state) {
  const std::size_t workers = allThreads();
  using Clock = std::chrono::steady_clock;
  double lastArrival = 0.0;
  std::size_t calls = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> arrived{0};
    std::atomic<std::int64_t> last{0};
    const Clock::time_point start = Clock::now();
    brivel::parallelFor(workers, workers, 1, [&](std::size_t, std::size_t, std::size_t) {
      const auto at = (Clock::now() - start).count();
      arrived.fetch_add(1);
      std::int64_t seen = last.load();
      while (at > seen && !last.compare_exchange_weak(seen, at)) {
      }
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1);
      while (arrived.load() < workers && Clock::now() < until) {
      }
    });
    lastArrival += std::chrono::duration<double, std::micro>(Clock::duration(last.load())).count();
    ++calls;
  }
  state.counters["last_in_us"] = lastArrival / static_cast<double>(calls);
}
BENCHMARK(BM_PoolArrival)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The first call after the workers ended: it starts them (one thread a slot it wants).
void BM_PoolStart(benchmark::State& state) {
  const std::size_t workers = allThreads();
  for (auto _ : state) {
    state.PauseTiming();
    brivel::endWorkerThreads();
    state.ResumeTiming();
    brivel::parallelFor(workers, workers, 1, [](std::size_t, std::size_t, std::size_t) {});
  }
}
BENCHMARK(BM_PoolStart)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct PickDirWork {
  std::vector<double> patches, table, directions;
  brivel::PickDirCall call;
};

PickDirWork pickDirWork(std::size_t N) {
  constexpr std::size_t M = 64;
  constexpr std::size_t D = 8;
  PickDirWork w;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> value(0.0, 1.0);
  w.patches.resize(M * N);
  for (double& v : w.patches) v = value(rng);
  w.table.resize(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = w.table.begin() + static_cast<std::ptrdiff_t>(d * M);
    std::iota(first, first + static_cast<std::ptrdiff_t>(M), 1.0);
    if (d > 0) std::shuffle(first, first + static_cast<std::ptrdiff_t>(M), rng);
  }
  w.directions.resize(N);
  w.call.M = M;
  w.call.N = N;
  w.call.patches = w.patches.data();
  w.call.table = w.table.data();
  w.call.D = D;
  w.call.k = 8;
  w.call.level = 3;
  return w;
}

// Pick_Dir on N 8-by-8 patches, 8 directions, k 8, level 3, split over `threads` however
// small (threads 1: the calling thread alone).
void BM_PickDirSplit(benchmark::State& state) {
  PickDirWork w = pickDirWork(static_cast<std::size_t>(state.range(0)));
  brivel::Execution execution = brivel::executionFromEnvironment();
  execution.threads = state.range(1) == 0 ? allThreads() : 1;
  execution.splitSmallCalls = true;
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(w.call, execution)) {
    state.SkipWithError("no scratch");
    return;
  }
  for (auto _ : state) {
    brivel::pickDirections(w.call, w.directions.data(), workspace, execution);
    benchmark::DoNotOptimize(w.directions.data());
  }
  state.SetLabel(state.range(1) == 0 ? "every thread" : "one thread");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PickDirSplit)
    ->ArgsProduct({{64, 128, 256, 512, 1024, 2048, 4096, 16384}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
