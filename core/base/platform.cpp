// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/platform.hpp"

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

#if BRIVEL_POSIX && defined(__has_include)
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define BRIVEL_DLSYM 1
#endif
#endif

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// <tlhelp32.h> needs <windows.h> first.
#include <tlhelp32.h>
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

void* findLoadedSymbol(const char* name) {
#if defined(BRIVEL_DLSYM) && defined(RTLD_DEFAULT)
  return dlsym(RTLD_DEFAULT, name);
#elif defined(_WIN32)
  // Every module of the process, the program first, as the system lists them.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  void* found = nullptr;
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more && found == nullptr;
       more = Module32Next(snapshot, &entry)) {
    found = reinterpret_cast<void*>(GetProcAddress(entry.hModule, name));
  }
  CloseHandle(snapshot);
  return found;
#else
  (void)name;
  return nullptr;
#endif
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
