// SPDX-License-Identifier: BSD-3-Clause
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

thread_local StopRequest* callingThreadRequest = nullptr;

}  // namespace

bool StopRequest::poll() {
  if (stopped()) {
    return true;
  }
  if (query_ == nullptr) {
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < nextQuery_) {
    return false;
  }
  // Counted from before the query, so a slow query does not lengthen the interval.
  nextQuery_ = now + interval_;
  if (query_(context_)) {
    request();
    return true;
  }
  return false;
}

// Keeps the enclosing scope's request for the destructor to put back, so scopes must end in
// reverse order on the thread that opened them.
StopScope::StopScope(StopRequest& request) : outer_(callingThreadRequest) {
  callingThreadRequest = &request;
}

StopScope::~StopScope() { callingThreadRequest = outer_; }

StopRequest* currentStopRequest() { return callingThreadRequest; }

}  // namespace brivel
