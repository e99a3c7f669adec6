#include "core/parallel.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace brivel {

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
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t grains = (count + grain - 1) / grain;
  workers = std::clamp<std::size_t>(std::min(workers, grains), 1, kMaxThreads);
  const auto rangeBegin = [&](std::size_t w) {
    return std::min(count, (grains * w / workers) * grain);
  };
  if (workers == 1) {
    task.run(0, 0, count);
    return;
  }
  // Thread objects live on the stack: starting the workers allocates nothing of ours.
  std::thread threads[kMaxThreads];
  for (std::size_t w = 1; w < workers && w <= startLimit; ++w) {
    const std::size_t begin = rangeBegin(w);
    const std::size_t end = rangeBegin(w + 1);
    try {
      threads[w] = std::thread([&task, w, begin, end] { task.run(w, begin, end); });
    } catch (const std::exception&) {
      // The system refused a thread (std::system_error) or its start-up memory
      // (std::bad_alloc): the range is done below, on this thread.
    }
  }
  task.run(0, rangeBegin(0), rangeBegin(1));
  for (std::size_t w = 1; w < workers; ++w) {
    if (!threads[w].joinable()) {
      task.run(w, rangeBegin(w), rangeBegin(w + 1));
    }
  }
  for (std::size_t w = 1; w < workers; ++w) {
    if (threads[w].joinable()) {
      threads[w].join();
    }
  }
}

}  // namespace brivel
