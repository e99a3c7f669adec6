// SPDX-License-Identifier: BSD-3-Clause
// How a call runs: on how many threads and with which kernels, and the one helper that
// splits a call's patches over threads.
//
// The helper keeps one pool of worker threads per module, started when a call first needs
// them (starting a thread can cost a tenth of a millisecond, too much to pay on every call)
// and asleep between calls. Every caller shares it: a call cuts its work into chunks, does
// chunks itself on its calling thread and lets idle workers take the others, so calls that
// arrive together from several host threads divide the workers between them, and none waits
// for another to start. The work given to a worker never calls the host and cannot fail;
// every allocation of a call happens before its work starts.
//
// Lifetime: the workers end when the module is unloaded or the process exits (threads are
// joined; a call still running on another thread then finishes on that thread alone). A
// forked child gets a fresh, empty pool of its own: it never touches the parent's threads or
// the state they left behind, and starts workers of its own on its first large call.
#pragma once

#include <cstddef>

#include "core/arguments.hpp"
#include "core/cpu_variant.hpp"

namespace brivel {

// No call uses more threads than this, whatever is asked for.
inline constexpr std::size_t kMaxThreads = 256;

struct Execution {
  std::size_t threads = 1;  // at most; small calls use fewer
  CpuVariant variant = CpuVariant::kBaseline;
  bool splitSmallCalls = false;  // tests: give every worker work, however small the call
};

// Whether a BRIVEL_NUM_THREADS setting says a count: a positive decimal integer, nothing else
// (no sign, no spaces). Unset (nullptr) and empty settings say nothing and are fine too.
bool isThreadCount(const char* setting);

// The thread count a BRIVEL_NUM_THREADS setting asks for: a positive decimal integer is the
// count (capped at kMaxThreads); no setting, an empty one or anything else means every CPU
// the process may run on.
std::size_t threadsRequested(const char* setting);

// CPUs in the calling thread's affinity mask (at least 1, at most kMaxThreads).
std::size_t affinityCpuCount();

// BRIVEL_NUM_THREADS and the widest kernels this CPU runs. Read on the calling thread, once
// per call.
Execution executionFromEnvironment();

// Whether BRIVEL_NUM_THREADS is there but says no count (" 4", "4x", "0", "-3"): then
// `warning` names it and what is used instead. True only the first time this module finds
// such a setting in the process, so that a host shows it once; the caller passes it on.
bool takeThreadSettingWarning(Message& warning);

// The warning for `setting`, or false when it is fine.
bool describeBadThreadSetting(const char* setting, Message& warning);

// How many workers `work` units should be split over: enough that each gets at least
// `minWorkPerWorker` units, at most `threads`, at least 1.
std::size_t workersFor(std::size_t threads, std::size_t work, std::size_t minWorkPerWorker);

class RangeTask {
 public:
  // Does the units begin .. end-1 with the scratch of slot `slot`. Must not throw. A slot
  // is used by one thread at a time, possibly for several ranges one after the other.
  virtual void run(std::size_t slot, std::size_t begin, std::size_t end) const = 0;

 protected:
  ~RangeTask() = default;
};

// Does the units 0 .. count-1 of `task` on up to `workers` threads at once: the calling
// thread and idle workers of the pool, each with a slot (0 .. workers-1) of its own, take
// chunks of contiguous units, aligned to multiples of `grain`, until none is left. Returns
// once every unit is done. A worker that cannot start only means fewer threads;
// `startLimit` caps the workers the pool may have when this call grows it (tests use it to
// stand for a system that refuses threads beyond a number). Which thread does a chunk never changes
// what it computes. Under a StopScope (core/stop.hpp) every thread looks at the request before
// each chunk, and the call returns, with units left undone, once it is stopped.
void runInParallel(std::size_t count, std::size_t workers, std::size_t grain, const RangeTask& task,
                   std::size_t startLimit = kMaxThreads);

// Ends the pool's workers now, as unloading the module does; the next call that needs
// workers starts them again. For tests and benchmarks.
void endWorkerThreads();

// Workers the pool has started and not yet ended.
std::size_t workerThreadCount();

template <typename Body>
void parallelFor(std::size_t count, std::size_t workers, std::size_t grain, const Body& body) {
  class Task final : public RangeTask {
   public:
    explicit Task(const Body& b) : body_(b) {}
    void run(std::size_t slot, std::size_t begin, std::size_t end) const override {
      body_(slot, begin, end);
    }

   private:
    const Body& body_;
  };
  const Task task(body);
  runInParallel(count, workers, grain, task);
}

}  // namespace brivel
