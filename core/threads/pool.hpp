// SPDX-License-Identifier: BSD-3-Clause
// The one helper that splits a call's work over threads (how many: core/threads/settings.hpp).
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

#include "core/threads/settings.hpp"

namespace brivel {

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
// what it computes. Under a StopScope (core/threads/stop.hpp) every thread looks at the request
// before each chunk, and the call returns, with units left undone, once it is stopped.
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
