// SPDX-License-Identifier: BSD-3-Clause
// The kernels on one patch-sized vector, at the workloads' sizes and levels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "core/pick_dir/estimate.hpp"

namespace {

// Times the Haar and gather kernels one at a time on a single vector, with no module or worker
// pool around them. Each benchmark takes the vector length from its first argument and, for the
// Haar kernels, the level from its second. The input comes from a generator with a fixed seed, so
// runs of the same length start from the same values. Buffers are allocated before the timed loop,
// so it holds little beyond the kernel call.
std::vector<double> randomVector(std::size_t n) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::vector<double> v(n);
  for (double& e : v) e = value(rng);
  return v;
}

void BM_HaarForward(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  std::vector<double> x = randomVector(n);
  std::vector<double> scratch(n);
  // The transform works in place and x is not refilled, so each iteration after the first
  // transforms the previous one's output.
  for (auto _ : state) {
    brivel::haarForward(x.data(), n, level, scratch.data());
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_HaarForward)->Args({16, 2})->Args({64, 3})->Args({64, 6})->Args({256, 4});

void BM_HaarInverse(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  std::vector<double> x = randomVector(n);
  std::vector<double> scratch(n);
  for (auto _ : state) {
    brivel::haarInverse(x.data(), n, level, scratch.data());
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_HaarInverse)->Args({16, 2})->Args({64, 3})->Args({64, 6})->Args({256, 4});

void BM_HaarAnalyse(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // This kernel takes a pass count instead of a level; it is worked out once, outside the timing.
  const std::size_t passes = brivel::haarPassCount(n, static_cast<int>(state.range(1)));
  const std::vector<double> x = randomVector(n);
  std::vector<double> work(n);
  std::vector<double> out(n);
  std::vector<double> scratch(n);
  for (auto _ : state) {
    // The input is restored from x before each call, and this copy is part of the measured time.
    std::copy(x.begin(), x.end(), work.begin());
    brivel::haarAnalyse(work.data(), n, passes, out.data(), scratch.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HaarAnalyse)->Args({16, 2})->Args({64, 3})->Args({64, 6})->Args({256, 4});

void BM_HaarSynthesise(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::size_t passes = brivel::haarPassCount(n, static_cast<int>(state.range(1)));
  const std::vector<double> x = randomVector(n);
  std::vector<double> out(n);
  std::vector<double> scratch(n);
  for (auto _ : state) {
    brivel::haarSynthesise(x.data(), n, passes, out.data(), scratch.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HaarSynthesise)->Args({16, 2})->Args({64, 3})->Args({64, 6})->Args({256, 4});

void BM_Gather(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<double> src = randomVector(n);
  std::vector<double> table(n);
  // Table entries are 1-based, so the single column reads the source backwards: for n = 16,
  // table[0] is 16 and table[15] is 1. Direction 0.0 below selects that column.
  for (std::size_t j = 0; j < n; ++j) table[j] = static_cast<double>(n - j);
  std::vector<double> dst(n);
  for (auto _ : state) {
    brivel::gatherByDirection(src.data(), n, table.data(), 0.0, dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_Gather)->Arg(16)->Arg(64)->Arg(256);

}  // namespace
