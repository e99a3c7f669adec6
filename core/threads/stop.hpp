// SPDX-License-Identifier: BSD-3-Clause
// A call's request to stop before its end: the host's interrupt (Ctrl-C), or an exception
// from a callback of the caller's.
//
// Hosts may be asked only on the calling thread, so the calling thread alone asks (poll),
// a few hundred times a second at most; every other thread of the call only looks at the
// flag it sets. Work looks between its chunks: a stopped call ends soon after the request,
// with its output incomplete, which its host then discards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace brivel {

class StopRequest {
 public:
  // Asks the host whether the call is to stop; called on the calling thread only.
  using Query = bool (*)(void* context);

  // A request only request() makes.
  StopRequest() = default;
  StopRequest(Query query, void* context, std::chrono::microseconds interval = kQueryInterval)
      : query_(query), context_(context), interval_(interval) {}
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;
  ~StopRequest() = default;

  // Calling thread only: asks the host (at most once every `interval`, kQueryInterval unless
  // told otherwise) and tells whether the call is to stop.
  bool poll();
  // Any thread.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  void request() { stopped_.store(true, std::memory_order_relaxed); }

  static constexpr std::chrono::microseconds kQueryInterval{2000};

 private:
  Query query_ = nullptr;
  void* context_ = nullptr;
  std::chrono::microseconds interval_ = kQueryInterval;
  std::chrono::steady_clock::time_point nextQuery_{};
  std::atomic<bool> stopped_{false};
};

// While a StopScope lives, the work its thread runs looks at `request` between its chunks
// (every parallel loop, and the long loops of their own). Scopes nest; the innermost counts.
class StopScope {
 public:
  explicit StopScope(StopRequest& request);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  StopRequest* outer_;
};

// The calling thread's request, or null when no scope is open.
StopRequest* currentStopRequest();

// Whether the call running on this thread has been asked to stop: work of several passes
// looks after each, and goes no further on the partial results of a stopped one.
inline bool callStopped() {
  const StopRequest* const request = currentStopRequest();
  return request != nullptr && request->stopped();
}

// Whether work running as `slot` of a call (slot 0 is the calling thread, which asks the
// host) is to stop.
inline bool shouldStop(StopRequest* request, std::size_t slot) {
  if (request == nullptr) {
    return false;
  }
  return slot == 0 ? request->poll() : request->stopped();
}

}  // namespace brivel
