// SPDX-License-Identifier: BSD-3-Clause
#include "core/threads/pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "core/base/platform.hpp"
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

// Chunks a call is cut into, per slot: enough that threads arriving late, or busy with other
// callers' work, still share the call evenly, few enough that taking one costs nothing.
constexpr std::size_t kChunksPerSlot = 8;

// No chunk is more grains than this, so that a call asked to stop (core/threads/stop.hpp) looks at
// the request often however large it is, and a slow thread holds up the end of a large call less.
constexpr std::size_t kMostGrainsPerChunk = 4096;

// How long a worker that finds nothing to do keeps looking before it sleeps: calls that come
// one after another (a loop over pictures, a host's next line) then find their workers awake,
// where waking a sleeping one can take longer than a small call itself (on a virtual machine
// above all). A worker yields while it looks, so it holds back no other thread.
constexpr std::chrono::microseconds kLookBeforeSleeping{200};

// Takes the pool's lock, trying for a moment before blocking on it: it is held for well
// under a microsecond at a time, while a thread that blocks on it can take tens of
// microseconds to run again once it is free (the wake-up of a sleeping CPU, on a virtual
// machine above all), and every helper of a call takes it on the way in and out.
void takeLock(std::unique_lock<std::mutex>& lock) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (lock.try_lock()) {
      return;
    }
    std::this_thread::yield();
  }
  lock.lock();
}

// One call's work. It lives on the calling thread's stack; the pool's workers reach it only
// while it is on the pool's list, and the caller leaves only when none of them is inside it.
struct Job {
  const RangeTask* task = nullptr;
  StopRequest* stop = nullptr;  // the calling thread's, or null
  std::size_t count = 0;
  std::size_t grain = 1;
  std::size_t grains = 0;
  std::size_t chunks = 0;
  std::size_t slots = 1;
  std::atomic<std::size_t> nextChunk{0};
  // Guarded by the pool's mutex:
  std::size_t slotsTaken = 1;  // slot 0 is the caller's
  std::size_t helpers = 0;     // workers inside the job
  Job* next = nullptr;         // the pool's list of open jobs
  std::condition_variable helpersLeft;

  std::size_t begin(std::size_t chunk) const {
    return std::min(count, (grains * chunk / chunks) * grain);
  }
  bool hasChunksLeft() const { return nextChunk.load(std::memory_order_relaxed) < chunks; }

  // Takes chunks until none is left, the call is asked to stop, or `ending` is set (workers
  // only: when the pool ends, the caller finishes what nobody took).
  void runChunks(std::size_t slot, const std::atomic<bool>* ending) {
    for (;;) {
      if ((ending != nullptr && ending->load(std::memory_order_relaxed)) ||
          shouldStop(stop, slot)) {
        return;
      }
      const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) {
        return;
      }
      task->run(slot, begin(chunk), begin(chunk + 1));
    }
  }
};

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Never destroyed: a call on another thread may still reach the pool while the module's
  // static objects are destroyed at exit, and a forked child must not destroy what the
  // parent's threads were waiting on. end() ends the threads instead.
  ~WorkerPool() = delete;

  // Does every chunk of the job, with the help of idle workers.
  void run(Job& job, std::size_t startLimit) {
    if (owner_ !=
        platform::processId()) {  // a child forked without the fork handlers (a raw clone)
      job.runChunks(0, nullptr);
      return;
    }
    grow(std::min(job.slots - 1, kMaxThreads - 1), startLimit);
    bool shared = false;
    {
      std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
      takeLock(lock);
      shared = !stop_;
      if (shared) {
        post(job);
      }
    }
    job.runChunks(0, nullptr);
    if (!shared) {
      return;  // the pool is ending: this call did its work alone
    }
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    takeLock(lock);
    --running_;
    unlink(job);
    if (idle_ > 0 && admissibleJob() != nullptr) {
      wake_.notify_one();  // this thread's place is free for another caller's work
    }
    // The helpers' last chunks are most often done within microseconds: look for them for a
    // while before sleeping, since a woken thread can take longer to run again than a small
    // call's whole work (on a virtual machine above all).
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    for (std::size_t look = 0; job.helpers != 0; ++look) {
      if (look % 16 == 15 && std::chrono::steady_clock::now() >= until) {
        job.helpersLeft.wait(lock, [&] { return job.helpers == 0; });
        break;
      }
      lock.unlock();
      std::this_thread::yield();
      takeLock(lock);
    }
  }

  // Ends every worker; with `closing`, later calls run on their calling threads alone.
  void end(bool closing) {
    if (owner_ != platform::processId()) {
      return;  // the threads are the parent's
    }
    const std::lock_guard<std::mutex> growing(growMutex_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      stopping_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    const std::size_t started = started_.load(std::memory_order_relaxed);
    for (std::size_t t = 0; t < started; ++t) {
      threads_[t].join();
    }
    started_.store(0, std::memory_order_relaxed);
    if (!closing) {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = false;
      stopping_.store(false, std::memory_order_relaxed);
    }
  }

  std::size_t threadCount() const { return started_.load(std::memory_order_relaxed); }

 private:
  // Puts the job on the list and wakes as many idle workers as it can use. Under the mutex.
  void post(Job& job) {
    job.next = jobs_;
    jobs_ = &job;
    posted_.fetch_add(1, std::memory_order_release);
    ++running_;
    const std::size_t wanted = std::min(idle_, job.slots - 1);
    if (wanted == idle_) {
      wake_.notify_all();
    } else {
      for (std::size_t w = 0; w < wanted; ++w) {
        wake_.notify_one();
      }
    }
  }

  // Starts workers until `wanted` exist (never more than `startLimit`); stops at the first the
  // system refuses. One caller grows the pool at a time; others go on with what exists.
  void grow(std::size_t wanted, std::size_t startLimit) {
    if (started_.load(std::memory_order_relaxed) >= wanted) {
      return;
    }
    const std::unique_lock<std::mutex> growing(growMutex_, std::try_to_lock);
    if (!growing.owns_lock()) {
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        return;
      }
    }
    std::size_t have = started_.load(std::memory_order_relaxed);
    while (have < wanted && have < startLimit) {
      try {
        threads_[have] = std::thread([this] { serve(); });
      } catch (const std::exception&) {
        return;  // std::system_error or std::bad_alloc: fewer threads
      }
      started_.store(++have, std::memory_order_relaxed);
    }
  }

  // An open job a worker may join: it has chunks and slots left, and the threads working now
  // are fewer than it asked for (callers count: a caller's own thread always works).
  Job* admissibleJob() const {
    Job* best = nullptr;
    std::size_t mostLeft = 0;
    for (Job* job = jobs_; job != nullptr; job = job->next) {
      const std::size_t taken = job->nextChunk.load(std::memory_order_relaxed);
      if (taken >= job->chunks || job->slotsTaken >= job->slots || running_ >= job->slots) {
        continue;
      }
      if (job->chunks - taken > mostLeft) {
        mostLeft = job->chunks - taken;
        best = job;
      }
    }
    return best;
  }

  // Returns once a job was posted since `seen`, the pool is ending, or a while has passed.
  void lookForWork(std::uint64_t seen) const {
    const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
    for (std::size_t look = 0;; ++look) {
      if (posted_.load(std::memory_order_acquire) != seen ||
          stopping_.load(std::memory_order_relaxed)) {
        return;
      }
      if (look % 16 == 15 && std::chrono::steady_clock::now() >= until) {
        return;
      }
      std::this_thread::yield();
    }
  }

  void unlink(Job& job) {
    for (Job** link = &jobs_; *link != nullptr; link = &(*link)->next) {
      if (*link == &job) {
        *link = job.next;
        return;
      }
    }
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_) {
        return;
      }
      Job* job = admissibleJob();
      if (job == nullptr) {
        // Look without the lock, then check again under it before sleeping: whatever was
        // posted, ended or freed meanwhile (its notification may have come and gone) is seen.
        const std::uint64_t seen = posted_.load(std::memory_order_relaxed);
        lock.unlock();
        lookForWork(seen);
        takeLock(lock);
        if (stop_) {
          return;
        }
        job = admissibleJob();
        if (job == nullptr) {
          ++idle_;
          wake_.wait(lock);
          --idle_;
          continue;
        }
      }
      const std::size_t slot = job->slotsTaken++;
      ++job->helpers;
      ++running_;
      lock.unlock();
      job->runChunks(slot, &stopping_);
      takeLock(lock);
      --running_;
      if (--job->helpers == 0) {
        job->helpersLeft.notify_one();  // under the lock: the job is still there
      }
    }
  }

  std::mutex mutex_;  // guards the members below it, up to growMutex_
  std::condition_variable wake_;
  Job* jobs_ = nullptr;
  std::size_t running_ = 0;  // threads doing chunks: callers and workers
  std::size_t idle_ = 0;     // workers asleep on wake_
  bool stop_ = false;
  std::atomic<bool> stopping_{false};     // stop_, read by workers between chunks
  std::atomic<std::uint64_t> posted_{0};  // jobs posted so far, read by workers looking for one

  std::mutex growMutex_;  // held while threads are started or joined
  std::atomic<std::size_t> started_{0};
  std::thread threads_[kMaxThreads - 1];
  long owner_ = platform::processId();
};

// The pool sits in static storage that is never released before the module's code is, so a
// late call on another thread at exit finds valid (if stopped) state.
alignas(WorkerPool) unsigned char poolStorage[sizeof(WorkerPool)];
WorkerPool* livePool = nullptr;

// In a forked child only the forking thread exists, and the pool's locks and condition
// variables may be in whatever state the parent's other threads left them: the child starts
// over with a new pool in the same storage, without running anything of the old one.
void freshPoolInChild() { livePool = new (poolStorage) WorkerPool(); }

struct PoolLifetime {
  PoolLifetime() {
    livePool = new (poolStorage) WorkerPool();
    platform::runInForkedChildren(&freshPoolInChild);
  }
  ~PoolLifetime() { livePool->end(true); }
  PoolLifetime(const PoolLifetime&) = delete;
  PoolLifetime& operator=(const PoolLifetime&) = delete;
};

// Created when the module is loaded, before any call; ended when it is unloaded.
const PoolLifetime poolLifetime;

}  // namespace

void runInParallel(std::size_t count, std::size_t workers, std::size_t grain, const RangeTask& task,
                   std::size_t startLimit) {
  if (count == 0) {
    return;
  }
  Job job;
  job.task = &task;
  job.stop = currentStopRequest();
  job.count = count;
  job.grain = std::max<std::size_t>(grain, 1);
  job.grains = (count + job.grain - 1) / job.grain;
  job.slots = std::clamp<std::size_t>(std::min(workers, job.grains), 1, kMaxThreads);
  const std::size_t leastChunks = (job.grains + kMostGrainsPerChunk - 1) / kMostGrainsPerChunk;
  if (job.slots == 1) {
    if (job.stop == nullptr) {
      task.run(0, 0, count);
      return;
    }
    job.chunks = leastChunks;
    job.runChunks(0, nullptr);
    return;
  }
  job.chunks = std::min(job.grains, std::max(job.slots * kChunksPerSlot, leastChunks));
  livePool->run(job, startLimit);
}

void endWorkerThreads() { livePool->end(false); }

std::size_t workerThreadCount() { return livePool->threadCount(); }

}  // namespace brivel
