// SPDX-License-Identifier: BSD-3-Clause
#include "core/platform.hpp"

#include <thread>

#if defined(__has_include)
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#endif
// POSIX systems say so in <unistd.h>: Linux, macOS (which does not define __unix__) and
// the BSDs. MinGW-w64 ships a <unistd.h> without it, and has no fork.
#if defined(_POSIX_VERSION)
#define BRIVEL_POSIX 1
#include <pthread.h>
#else
#define BRIVEL_POSIX 0
#endif

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

namespace brivel::platform {

long processId() {
#if BRIVEL_POSIX
  return static_cast<long>(getpid());
#else
  return 0;
#endif
}

void runInForkedChildren(void (*handler)()) {
#if BRIVEL_POSIX
  pthread_atfork(nullptr, nullptr, handler);
#else
  (void)handler;
#endif
}

std::size_t cpusOfProcess() {
  std::size_t count = 0;
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&mask));
  }
#endif
  return count != 0 ? count : std::thread::hardware_concurrency();
}

void adviseHugePageRange(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The result is ignored: a refusal leaves ordinary pages, which work as well.
  (void)madvise(begin, bytes, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace brivel::platform
