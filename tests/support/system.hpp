// SPDX-License-Identifier: BSD-3-Clause
// What the tests need of the operating system, in one place: setting an environment
// variable, a large range of address space of which only a part is backed by memory, the
// threads of this process (Linux), and a forked child waited for with a timeout (POSIX
// systems). POSIX systems and Windows; the tests themselves call nothing system-specific.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(_POSIX_VERSION)
#include <signal.h>
#include <sys/wait.h>
#define BRIVEL_TEST_FORK 1  // forkChild and waitForChild exist
#endif
#if defined(__linux__)
#include <dirent.h>
#define BRIVEL_TEST_THREAD_COUNT 1  // threadsInProcess exists
#endif

namespace brivel::testing {

// Why this process cannot do what a test needs of a real system, or null. Under qemu's
// user-mode emulation (which finds the target's libraries through QEMU_LD_PREFIX, inherited
// by the program) a forked child of a threaded process aborts inside the emulator, and a
// death test cannot re-execute the program without the system's binfmt support.
inline const char* emulated() {
  return std::getenv("QEMU_LD_PREFIX") != nullptr
             ? "under qemu's user-mode emulation (QEMU_LD_PREFIX is set), which does not "
               "follow a forked child of a threaded process or re-execute the program"
             : nullptr;
}

// Sets (value non-null) or removes (null) an environment variable of this process.
inline void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// `bytes` of address space, reserved but not backed, of which [offset, offset + length) is
// backed and writeable; null (data()) where the system does not give that much.
class SparseRegion {
 public:
  SparseRegion(std::size_t bytes, std::size_t offset, std::size_t length) : bytes_(bytes) {
#if defined(_WIN32)
    void* base = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (base != nullptr && VirtualAlloc(static_cast<char*>(base) + offset, length, MEM_COMMIT,
                                        PAGE_READWRITE) != nullptr) {
      base_ = base;
    } else if (base != nullptr) {
      VirtualFree(base, 0, MEM_RELEASE);
    }
#else
    (void)offset;
    (void)length;
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : base;
#endif
  }
  ~SparseRegion() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, bytes_);
#endif
  }
  SparseRegion(const SparseRegion&) = delete;
  SparseRegion& operator=(const SparseRegion&) = delete;

  void* data() const { return base_; }

 private:
  void* base_ = nullptr;
  std::size_t bytes_;
};

#if defined(BRIVEL_TEST_THREAD_COUNT)
// The threads of this process, as the kernel lists them.
inline std::size_t threadsInProcess() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}
#endif

#if defined(BRIVEL_TEST_FORK)
// fork(): the child's 0 in the child, its id in the parent, -1 when none could start.
inline long forkChild() { return static_cast<long>(fork()); }

// Waits up to `seconds` for the child; kills it if it is still there. Its exit status, or -1.
inline int waitForChild(long child, int seconds) {
  const auto id = static_cast<pid_t>(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(id, &status, WNOHANG) == id) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(id, SIGKILL);
      waitpid(id, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
#endif

}  // namespace brivel::testing
