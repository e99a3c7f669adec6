// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"
#include "support/system.hpp"

namespace brivel {
namespace {

TEST(Parallel, ThreadSetting) {
  const std::size_t all = affinityCpuCount();
  EXPECT_GE(all, 1u);
  const struct {
    const char* setting;
    std::size_t threads;
    bool warns;
  } cases[] = {{"4", 4, false},
               {"1", 1, false},
               {"007", 7, false},
               {"256", 256, false},
               {"257", kMaxThreads, false},
               {"99999999999999999999999", kMaxThreads, false},
               {"", all, false},
               {nullptr, all, false},
               {"0", all, true},
               {"000", all, true},
               {"-3", all, true},
               {"+4", all, true},
               {"abc", all, true},
               {"4x", all, true},
               {" 4", all, true},
               {"4 ", all, true},
               {"2.5", all, true}};
  for (const auto& c : cases) {
    const std::string name = c.setting ? std::string("\"") + c.setting + "\"" : "(unset)";
    EXPECT_EQ(threadsRequested(c.setting), c.threads) << name;
    Message warning;
    EXPECT_EQ(describeBadThreadSetting(c.setting, warning), c.warns) << name;
    if (c.warns) {
      // The warning quotes the setting and says what is used instead.
      EXPECT_NE(std::strstr(warning.text(), name.c_str()), nullptr) << warning.text();
      const std::string instead = "using all " + std::to_string(all) + " CPU";
      EXPECT_NE(std::strstr(warning.text(), instead.c_str()), nullptr) << warning.text();
    }
  }
}

TEST(Parallel, WorkersForCallSize) {
  EXPECT_EQ(workersFor(8, 100, 10), 8u);
  EXPECT_EQ(workersFor(8, 35, 10), 3u);
  EXPECT_EQ(workersFor(8, 5, 10), 1u);  // too small to split
  EXPECT_EQ(workersFor(8, 0, 10), 1u);
  EXPECT_EQ(workersFor(1000, 1 << 20, 1), kMaxThreads);
}

// Records who did what: every unit must be done exactly once, in ranges aligned to the
// grain, by slots below the worker count, each slot on one thread at a time.
struct Recorder {
  explicit Recorder(std::size_t count) : done(count) {
    for (auto& d : done) d = 0;
    for (auto& s : slotBusy) s = false;
  }
  std::vector<std::atomic<int>> done;
  std::vector<std::atomic<bool>> slotBusy = std::vector<std::atomic<bool>>(kMaxThreads);
  std::atomic<int> overlaps{0};
  std::atomic<std::size_t> maxSlot{0};
};

struct RecordingTask final : RangeTask {
  Recorder* r = nullptr;
  std::size_t grain = 1;
  void run(std::size_t slot, std::size_t begin, std::size_t end) const override {
    EXPECT_EQ(begin % grain, 0u);
    ASSERT_LT(slot, kMaxThreads);
    if (r->slotBusy[slot].exchange(true)) ++r->overlaps;
    std::size_t seen = r->maxSlot.load();
    while (slot > seen && !r->maxSlot.compare_exchange_weak(seen, slot)) {
    }
    for (std::size_t u = begin; u < end; ++u) ++r->done[u];
    r->slotBusy[slot] = false;
  }
};

void expectEveryUnitOnce(std::size_t count, std::size_t workers, std::size_t grain,
                         std::size_t startLimit) {
  Recorder r(count);
  RecordingTask task;
  task.r = &r;
  task.grain = grain;
  runInParallel(count, workers, grain, task, startLimit);
  for (std::size_t u = 0; u < count; ++u) {
    ASSERT_EQ(r.done[u], 1) << "unit " << u << " of " << count << ", " << workers << " workers";
  }
  EXPECT_EQ(r.overlaps, 0) << "a slot ran on two threads at once";
  if (count > 0) {
    EXPECT_LT(r.maxSlot, std::max<std::size_t>(workers, 1));
  }
}

TEST(Parallel, EveryUnitOnceWhateverTheSplit) {
  // 0 and 2: a system that refuses threads (the pool is emptied first, so that the limit is
  // all there is).
  for (std::size_t limit : {std::size_t{0}, std::size_t{2}, kMaxThreads}) {
    endWorkerThreads();
    for (std::size_t count : {0, 1, 7, 8, 9, 1000}) {
      for (std::size_t workers : {1, 2, 3, 7, 64, 1000}) {
        for (std::size_t grain : {1, 8}) {
          expectEveryUnitOnce(count, workers, grain, limit);
        }
      }
    }
    if (limit < kMaxThreads) {
      EXPECT_LE(workerThreadCount(), limit);
    }
  }
}

TEST(Parallel, ConcurrentCallsFromSeveralThreads) {
  std::vector<std::thread> callers;
  callers.reserve(8);
  for (int c = 0; c < 8; ++c) {
    callers.emplace_back([c] {
      for (int round = 0; round < 60; ++round) {
        expectEveryUnitOnce(300 + static_cast<std::size_t>(c * 37 + round), 6, 1 + c % 3,
                            kMaxThreads);
      }
    });
  }
  for (auto& t : callers) t.join();
}

// A task whose every range waits until `wanted` distinct threads have worked on its call:
// it finishes only if the pool's workers join that call.
struct WaitForHelpers final : RangeTask {
  std::size_t wanted = 2;
  mutable std::mutex mutex;
  mutable std::set<std::thread::id> threads;
  mutable std::atomic<bool> timedOut{false};
  void run(std::size_t, std::size_t, std::size_t) const override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (threads.size() >= wanted) return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

// Calls that arrive together each get workers: none runs alone because another has the pool.
TEST(Parallel, ConcurrentCallsShareTheWorkers) {
  constexpr int kCalls = 3;
  WaitForHelpers tasks[kCalls];
  std::vector<std::thread> callers;
  callers.reserve(kCalls);
  for (auto& task : tasks) {
    callers.emplace_back([&task] { runInParallel(16, 8, 1, task); });
  }
  for (auto& t : callers) t.join();
  for (const auto& task : tasks) {
    EXPECT_FALSE(task.timedOut) << "a call got no worker";
    EXPECT_GE(task.threads.size(), 2u);
  }
}

// Ending the pool while its workers have just finished a call and are still looking for the
// next one: each must see the end (a missed one would leave the join waiting for good).
TEST(Parallel, EndingTheWorkersAsTheyLookForWork) {
  for (int round = 0; round < 200; ++round) {
    expectEveryUnitOnce(64, 4, 1, kMaxThreads);
    if (round % 2 == 1) {
      std::this_thread::sleep_for(std::chrono::microseconds(round * 3));
    }
    endWorkerThreads();
    EXPECT_EQ(workerThreadCount(), 0u);
  }
}

// A call asked to stop, from its calling thread's query or by another thread, returns with
// chunks undone, on one thread or many, and the next call does every unit again. A call whose
// request is never made does every unit. The host is asked at every look, so that the calling
// thread's first look past a quarter of the work makes the request, however late it comes.
TEST(Parallel, AStoppedCallEndsEarlyAndTheNextDoesEverything) {
  constexpr std::size_t kCount = 1 << 20;  // more chunks than the slots ask for
  struct Query {
    std::atomic<std::size_t> done{0};
    static bool afterAQuarter(void* context) {
      return static_cast<Query*>(context)->done.load() >= kCount / 4;
    }
  };
  for (std::size_t workers : {1, 3, 8}) {
    for (bool fromQuery : {true, false}) {
      Query query;
      StopRequest stop(&Query::afterAQuarter, &query, std::chrono::microseconds(0));
      std::vector<std::atomic<unsigned char>> seen(kCount);
      {
        const StopScope scope(stop);
        parallelFor(kCount, workers, 1, [&](std::size_t slot, std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
          const std::size_t done = query.done.fetch_add(end - begin) + (end - begin);
          if (done >= kCount / 4 && !fromQuery) {
            stop.request();  // as a worker whose callback failed
          }
          // Chunks long enough for the workers to take some; past half the work the workers
          // wait for the request (for a while), so that chunks are left for the calling
          // thread, and it looks again before the call can end.
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (slot != 0 && done >= kCount / 2 && !stop.stopped() &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        });
      }
      EXPECT_EQ(currentStopRequest(), nullptr);
      std::size_t done = 0;
      for (const auto& s : seen) {
        EXPECT_LE(s.load(), 1);
        done += s.load();
      }
      EXPECT_TRUE(stop.stopped());
      EXPECT_LT(done, kCount) << workers << " workers";
      EXPECT_GE(done, kCount / 4);
      expectEveryUnitOnce(1000, workers, 1, kMaxThreads);
    }
    StopRequest never;
    std::atomic<std::size_t> units{0};
    {
      const StopScope scope(never);
      parallelFor(kCount, workers, 1,
                  [&](std::size_t, std::size_t begin, std::size_t end) { units += end - begin; });
    }
    EXPECT_EQ(units.load(), kCount);
  }
}

#if defined(BRIVEL_TEST_THREAD_COUNT)
using testing::threadsInProcess;

TEST(Parallel, WorkersEndAndStartAgain) {
  expectEveryUnitOnce(1000, 4, 1, kMaxThreads);
  ASSERT_GE(workerThreadCount(), 1u);
  const std::size_t withWorkers = threadsInProcess();
  const std::size_t workers = workerThreadCount();
  endWorkerThreads();
  EXPECT_EQ(workerThreadCount(), 0u);
  // A joined thread can stay listed for a moment while the kernel finishes its exit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (threadsInProcess() > withWorkers - workers &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(threadsInProcess(), withWorkers - workers);
  WaitForHelpers task;  // finishes only with a worker of the restarted pool
  runInParallel(8, 2, 1, task);
  EXPECT_FALSE(task.timedOut);
  EXPECT_GE(workerThreadCount(), 1u);
}
#endif

#if defined(BRIVEL_TEST_FORK)
// A task that holds its call open until released: the fork below happens while another
// thread of the parent is inside a call, its workers busy.
struct HeldOpen final : RangeTask {
  mutable std::atomic<bool> release{false};
  mutable std::atomic<int> inside{0};
  void run(std::size_t, std::size_t, std::size_t) const override {
    ++inside;
    while (!release) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRIVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRIVEL_SANITIZED 1
#endif
#endif

// Not under the sanitizers: their runtimes do not follow a fork of a threaded process (the
// child can hang in their own locks or leak check); the plain build, Octave and Python run it.
TEST(ParallelFork, ChildStartsWorkersOfItsOwnAndExits) {
#if defined(BRIVEL_SANITIZED)
  GTEST_SKIP() << "a sanitized build";
#endif
  if (const char* why = testing::emulated()) GTEST_SKIP() << why;
  expectEveryUnitOnce(1000, 4, 1, kMaxThreads);
  HeldOpen held;
  std::thread busy([&held] { runInParallel(64, 4, 1, held); });
  while (held.inside < 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
  const long child = testing::forkChild();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Only this thread exists here. Exit codes: 2 the parent's workers seen, 3 the call got
    // no worker of the child's own, 0 all well; std::exit runs the module's static
    // destructors, which end the child's workers and must not wait for the parent's.
    if (workerThreadCount() != 0) std::_Exit(2);
    WaitForHelpers task;
    task.wanted = 3;
    runInParallel(12, 3, 1, task);
    if (task.timedOut || workerThreadCount() < 2) std::_Exit(3);
    std::exit(0);
  }
  const int status = testing::waitForChild(child, 20);
  held.release = true;
  busy.join();
  EXPECT_EQ(status, 0) << "-1: the child hung or crashed";
}
#endif

}  // namespace
}  // namespace brivel
