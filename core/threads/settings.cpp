// SPDX-License-Identifier: BSD-3-Clause
#include "core/threads/settings.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/base/platform.hpp"

namespace brivel {
namespace {

std::atomic<bool> threadSettingWarned{false};

}  // namespace

bool isThreadCount(const char* setting) {
  // Null and the empty string are turned away here, so the loop below sees at least one digit.
  if (setting == nullptr || *setting < '0' || *setting > '9') {
    return false;
  }
  bool positive = false;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    // One nonzero digit is enough: "007" passes, while "000" is all digits and still returns
    // false.
    positive = positive || *c != '0';
  }
  return positive;
}

std::size_t threadsRequested(const char* setting) {
  if (!isThreadCount(setting)) {
    return affinityCpuCount();
  }
  std::size_t count = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    // Capping at each digit keeps the product small, so a string of any length cannot overflow:
    // "1000" goes 1, 10, 100, 256.
    count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(*c - '0'), kMaxThreads);
  }
  return count;
}

std::size_t affinityCpuCount() {
  return std::clamp<std::size_t>(platform::cpusOfProcess(), 1, kMaxThreads);
}

bool describeBadThreadSetting(const char* setting, Message& warning) {
  if (setting == nullptr || *setting == '\0' || isThreadCount(setting)) {
    return false;
  }
  const std::size_t all = affinityCpuCount();
  warning.set("BRIVEL_NUM_THREADS is \"%.64s\", not a positive integer: using all %zu CPU%s",
              setting, all, all == 1 ? "" : "s");
  return true;
}

Execution executionFromEnvironment() {
  Execution execution;
  execution.threads = threadsRequested(std::getenv("BRIVEL_NUM_THREADS"));
  execution.variant = bestCpuVariant();
  return execution;
}

bool takeThreadSettingWarning(Message& warning) {
  // Only a bad setting reaches the exchange, so a good one does not use up the single warning; of
  // several threads arriving together, one sees false.
  return describeBadThreadSetting(std::getenv("BRIVEL_NUM_THREADS"), warning) &&
         !threadSettingWarned.exchange(true);
}

std::size_t workersFor(std::size_t threads, std::size_t work, std::size_t minWorkPerWorker) {
  // Rounding down keeps each share at or above the minimum: 1000 units at 300 each give 3 workers,
  // and 200 give 0, which the clamp raises to 1.
  const std::size_t byWork = minWorkPerWorker == 0 ? work : work / minWorkPerWorker;
  return std::clamp<std::size_t>(std::min(threads, byWork), 1, kMaxThreads);
}

}  // namespace brivel
