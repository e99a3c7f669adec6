// SPDX-License-Identifier: BSD-3-Clause
// How a call runs: on how many threads (BRIVEL_NUM_THREADS, the CPUs the process may use) and
// with which kernels, read once a call on its calling thread.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"
#include "core/base/cpu_variant.hpp"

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

}  // namespace brivel
