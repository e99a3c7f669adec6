// SPDX-License-Identifier: BSD-3-Clause
#include "core/parallel.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__)
#include <unistd.h>
#endif

namespace brivel {
namespace {

long processId() {
#if defined(__unix__)
  return static_cast<long>(getpid());
#else
  return 0;
#endif
}

// The ranges of one call: range w is [begin(w), begin(w + 1)).
struct Ranges {
  std::size_t count = 0;
  std::size_t grain = 1;
  std::size_t grains = 0;
  std::size_t workers = 1;

  std::size_t begin(std::size_t w) const { return std::min(count, (grains * w / workers) * grain); }
};

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Wakes every thread, lets it leave its loop and joins it. Runs when the module is unloaded
  // or the process exits, between calls, when every thread is asleep.
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    const bool ours = owner_ == processId();
    for (std::size_t t = 0; t < started_; ++t) {
      if (ours) {
        threads_[t].join();
      } else {
        threads_[t].detach();  // a forked child: the parent's threads do not exist here
      }
    }
  }

  // Does every range of the task; false, having done nothing, when another call has the pool.
  bool run(const Ranges& ranges, const RangeTask& task, std::size_t startLimit) {
    std::unique_lock<std::mutex> call(callMutex_, std::try_to_lock);
    if (!call.owns_lock() || owner_ != processId()) {
      return false;
    }
    const std::size_t helpers = std::min(ranges.workers - 1, startLimit);
    startThreads(helpers);
    const std::size_t used = std::min(helpers, started_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      ranges_ = ranges;
      used_ = used;
      remaining_ = used;
      ++generation_;
    }
    wake_.notify_all();
    task.run(0, ranges.begin(0), ranges.begin(1));
    for (std::size_t w = used + 1; w < ranges.workers; ++w) {  // ranges no thread took
      task.run(w, ranges.begin(w), ranges.begin(w + 1));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return remaining_ == 0; });
    task_ = nullptr;
    return true;
  }

  std::size_t started() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  // Starts threads until `wanted` exist; stops at the first the system refuses. Called by the
  // call that has the pool, before it announces its work: a new thread waits for the next
  // generation after the current one, whenever it gets to run.
  void startThreads(std::size_t wanted) {
    std::size_t have = started();
    const std::uint64_t current = generation_;  // only the call holding the pool changes it
    while (have < wanted && have < kMaxThreads - 1) {
      try {
        threads_[have] = std::thread([this, have, current] { serve(have, current); });
      } catch (const std::exception&) {
        return;  // std::system_error or std::bad_alloc: fewer threads
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      started_ = ++have;
    }
  }

  // Thread t does range t + 1 of every call that uses it, from the generation after `seen`.
  void serve(std::size_t t, std::uint64_t seen) {
    for (;;) {
      const RangeTask* task = nullptr;
      Ranges ranges;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) {
          return;
        }
        seen = generation_;
        if (t >= used_) {
          continue;  // this call needs fewer threads
        }
        task = task_;
        ranges = ranges_;
      }
      task->run(t + 1, ranges.begin(t + 1), ranges.begin(t + 2));
      bool last = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        last = --remaining_ == 0;
      }
      if (last) {
        finished_.notify_one();
      }
    }
  }

  std::mutex callMutex_;  // held by the call that uses the pool
  std::mutex mutex_;      // guards everything below
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::thread threads_[kMaxThreads - 1];
  std::size_t started_ = 0;
  const RangeTask* task_ = nullptr;
  Ranges ranges_;
  std::size_t used_ = 0;
  std::size_t remaining_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
  const long owner_ = processId();
};

WorkerPool& pool() {
  static WorkerPool instance;
  return instance;
}

}  // namespace

std::size_t threadsRequested(const char* setting) {
  if (setting != nullptr && *setting != '\0') {
    std::size_t count = 0;
    const char* c = setting;
    for (; *c >= '0' && *c <= '9'; ++c) {
      count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(*c - '0'), kMaxThreads);
    }
    if (*c == '\0' && count > 0) {
      return count;
    }
  }
  return affinityCpuCount();
}

std::size_t affinityCpuCount() {
  std::size_t count = 0;
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&mask));
  }
#endif
  if (count == 0) {
    count = std::thread::hardware_concurrency();
  }
  return std::clamp<std::size_t>(count, 1, kMaxThreads);
}

Execution executionFromEnvironment() {
  Execution execution;
  execution.threads = threadsRequested(std::getenv("BRIVEL_NUM_THREADS"));
  execution.variant = bestCpuVariant();
  return execution;
}

std::size_t workersFor(std::size_t threads, std::size_t work, std::size_t minWorkPerWorker) {
  const std::size_t byWork = minWorkPerWorker == 0 ? work : work / minWorkPerWorker;
  return std::clamp<std::size_t>(std::min(threads, byWork), 1, kMaxThreads);
}

void runInParallel(std::size_t count, std::size_t workers, std::size_t grain, const RangeTask& task,
                   std::size_t startLimit) {
  if (count == 0) {
    return;
  }
  Ranges ranges;
  ranges.count = count;
  ranges.grain = std::max<std::size_t>(grain, 1);
  ranges.grains = (count + ranges.grain - 1) / ranges.grain;
  ranges.workers = std::clamp<std::size_t>(std::min(workers, ranges.grains), 1, kMaxThreads);
  if (ranges.workers > 1 && pool().run(ranges, task, startLimit)) {
    return;
  }
  for (std::size_t w = 0; w < ranges.workers; ++w) {
    task.run(w, ranges.begin(w), ranges.begin(w + 1));
  }
}

}  // namespace brivel
