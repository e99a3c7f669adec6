// SPDX-License-Identifier: BSD-3-Clause
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brivel {
namespace {

TEST(Parallel, ThreadSetting) {
  const std::size_t all = affinityCpuCount();
  EXPECT_GE(all, 1u);
  const struct {
    const char* setting;
    std::size_t threads;
  } cases[] = {{"4", 4},
               {"1", 1},
               {"0", all},
               {"-2", all},
               {"abc", all},
               {"", all},
               {nullptr, all},
               {"4x", all},
               {" 4", all},
               {"2.5", all},
               {"256", 256},
               {"257", kMaxThreads},
               {"99999999999999999999999", kMaxThreads}};
  for (const auto& c : cases) {
    EXPECT_EQ(threadsRequested(c.setting), c.threads) << (c.setting ? c.setting : "(unset)");
  }
}

TEST(Parallel, WorkersForCallSize) {
  EXPECT_EQ(workersFor(8, 100, 10), 8u);
  EXPECT_EQ(workersFor(8, 35, 10), 3u);
  EXPECT_EQ(workersFor(8, 5, 10), 1u);  // too small to split
  EXPECT_EQ(workersFor(8, 0, 10), 1u);
  EXPECT_EQ(workersFor(1000, 1 << 20, 1), kMaxThreads);
}

// Records which worker did each unit; every unit must be done exactly once, by the worker
// whose range holds it, with ranges aligned to the grain.
struct Recorder {
  explicit Recorder(std::size_t count) : done(count) {
    for (auto& d : done) d = 0;
  }
  std::vector<std::atomic<int>> done;
  std::vector<std::atomic<int>> byWorker = std::vector<std::atomic<int>>(kMaxThreads);
};

void expectEveryUnitOnce(std::size_t count, std::size_t workers, std::size_t grain,
                         std::size_t startLimit) {
  Recorder r(count);
  struct Task final : RangeTask {
    Recorder* r;
    std::size_t grain;
    void run(std::size_t worker, std::size_t begin, std::size_t end) const override {
      EXPECT_EQ(begin % grain, 0u);
      EXPECT_LT(worker, kMaxThreads);
      ++r->byWorker[worker];
      for (std::size_t u = begin; u < end; ++u) ++r->done[u];
    }
  } task;
  task.r = &r;
  task.grain = grain;
  runInParallel(count, workers, grain, task, startLimit);
  for (std::size_t u = 0; u < count; ++u) {
    ASSERT_EQ(r.done[u], 1) << "unit " << u << " of " << count << ", " << workers << " workers";
  }
  for (std::size_t w = 0; w < kMaxThreads; ++w) {
    EXPECT_LE(r.byWorker[w], 1) << "worker " << w << " ran twice";
  }
}

TEST(Parallel, EveryUnitOnceWhateverTheSplit) {
  const std::size_t limits[] = {kMaxThreads, 2, 0};  // 0 and 2: the system refuses threads
  for (std::size_t limit : limits) {
    for (std::size_t count : {0, 1, 7, 8, 9, 1000}) {
      for (std::size_t workers : {1, 2, 3, 7, 64, 1000}) {
        for (std::size_t grain : {1, 8}) {
          expectEveryUnitOnce(count, workers, grain, limit);
        }
      }
    }
  }
}

TEST(Parallel, ConcurrentCallsFromSeveralThreads) {
  // Calls that meet a busy pool do their work alone; none is lost or done twice.
  std::vector<std::thread> callers;
  callers.reserve(4);
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([] {
      for (int round = 0; round < 50; ++round) expectEveryUnitOnce(500, 6, 1, kMaxThreads);
    });
  }
  for (auto& t : callers) t.join();
}

}  // namespace
}  // namespace brivel
