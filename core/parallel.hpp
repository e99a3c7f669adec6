// SPDX-License-Identifier: BSD-3-Clause
// How a call runs: on how many threads and with which kernels, and the one helper that
// splits a call's patches over threads.
//
// The helper keeps a pool of worker threads, started when a call first needs them (starting
// a thread can cost a tenth of a millisecond, too much to pay on every call) and asleep
// between calls. The pool is a static object of the module: when the host unloads the
// module, or the process exits, it wakes its threads, lets them end and joins them, so no
// thread outlives the module's code. The work given to a thread never calls the host and
// cannot fail; every allocation of a call happens before its work starts.
#pragma once

#include <cstddef>
#include <utility>

#include "core/cpu_variant.hpp"

namespace brivel {

// No call uses more threads than this, whatever is asked for.
inline constexpr std::size_t kMaxThreads = 256;

struct Execution {
  std::size_t threads = 1;  // at most; small calls use fewer
  CpuVariant variant = CpuVariant::kBaseline;
  bool splitSmallCalls = false;  // tests: give every worker work, however small the call
};

// The thread count a BRIVEL_NUM_THREADS setting asks for: a positive decimal integer is the
// count (capped at kMaxThreads); no setting, an empty one or anything else means every CPU
// the process may run on.
std::size_t threadsRequested(const char* setting);

// CPUs in the calling thread's affinity mask (at least 1, at most kMaxThreads).
std::size_t affinityCpuCount();

// BRIVEL_NUM_THREADS and the widest kernels this CPU runs. Read on the calling thread, once
// per call.
Execution executionFromEnvironment();

// How many workers `work` units should be split over: enough that each gets at least
// `minWorkPerWorker` units, at most `threads`, at least 1.
std::size_t workersFor(std::size_t threads, std::size_t work, std::size_t minWorkPerWorker);

class RangeTask {
 public:
  // Does the units begin .. end-1 with the scratch of worker `worker`. Must not throw.
  virtual void run(std::size_t worker, std::size_t begin, std::size_t end) const = 0;

 protected:
  ~RangeTask() = default;
};

// Splits the units 0 .. count-1 into `workers` contiguous ranges of nearly equal size,
// aligned to multiples of `grain`. Range w is done as task.run(w, ...): range 0 on the
// calling thread, every other one on a thread of its own. A range whose thread cannot start
// is done on the calling thread after its own range, so a shortage of threads only means
// fewer of them. Returns once every range is done and every thread joined. `startLimit`
// caps the threads started (tests use it to stand for a system that refuses threads).
void runInParallel(std::size_t count, std::size_t workers, std::size_t grain, const RangeTask& task,
                   std::size_t startLimit = kMaxThreads);

template <typename Body>
void parallelFor(std::size_t count, std::size_t workers, std::size_t grain, const Body& body) {
  class Task final : public RangeTask {
   public:
    explicit Task(const Body& b) : body_(b) {}
    void run(std::size_t worker, std::size_t begin, std::size_t end) const override {
      body_(worker, begin, end);
    }

   private:
    const Body& body_;
  };
  const Task task(body);
  runInParallel(count, workers, grain, task);
}

}  // namespace brivel
