// SPDX-License-Identifier: BSD-3-Clause
// Every compiler and operating-system specific the core uses, in one place; everything else
// in core/ is standard C++17.
//
// Compilers: GCC and clang (Linux, macOS, MinGW-w64) by their GNU extensions, MSVC by its
// own keywords, any other by standard C++ (a hint left out, never a result changed).
// Systems: POSIX (Linux, macOS, the BSDs) for process ids and fork handlers, Linux for the
// affinity mask and transparent huge pages; elsewhere the standard library's answers.
#pragma once

#include <cstddef>
#include <cstdio>  // MinGW-w64's printf archetype (__MINGW_PRINTF_FORMAT)
#include <limits>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// Plain double arithmetic in the written order: no fused multiply-adds (the default of
// Visual Studio 2022 17.0 on, not before). GCC and clang take -ffp-contract=off.
#pragma fp_contract(off)
#endif

// Kernel bodies are always inlined into each CPU variant's entry, so they take its
// instruction set.
#if defined(__GNUC__) || defined(__clang__)
#define BRIVEL_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define BRIVEL_INLINE __forceinline
#else
#define BRIVEL_INLINE inline
#endif

// Pointers that alias no other pointer of the call.
#if defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
#define BRIVEL_RESTRICT __restrict
#else
#define BRIVEL_RESTRICT
#endif

// Unroll the next loop (a hint; the bits do not depend on it).
#if defined(__clang__)
#define BRIVEL_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define BRIVEL_UNROLL _Pragma("GCC unroll 64")
#else
#define BRIVEL_UNROLL
#endif

// printf-style checking of a member function's format (argument number `text`, values from
// `values` on, counting `this` as 1). MinGW-w64 checks against the printf it links.
#if defined(__MINGW32__) && defined(__MINGW_PRINTF_FORMAT)
#define BRIVEL_PRINTF_FORMAT(text, values) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, text, values)))
#elif defined(__GNUC__) || defined(__clang__)
#define BRIVEL_PRINTF_FORMAT(text, values) __attribute__((format(printf, text, values)))
#else
#define BRIVEL_PRINTF_FORMAT(text, values)
#endif

namespace brivel::platform {

// Asks for the cache line at `address` ahead of its use (only a hint). Always inlined, as it
// is called from the kernels' loops.
BRIVEL_INLINE void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}

// Reads an int that another thread of the process (a host's signal handling thread) sets:
// an atomic load where the compiler has one for plain ints, a volatile read elsewhere.
inline int readSharedFlag(const volatile int* flag) {
#if defined(__GNUC__) || defined(__clang__)
  return __atomic_load_n(flag, __ATOMIC_RELAXED);
#else
  return *flag;
#endif
}

// Sets such an int (the substitute host's signal, in tests).
inline void writeSharedFlag(volatile int* flag, int value) {
#if defined(__GNUC__) || defined(__clang__)
  __atomic_store_n(flag, value, __ATOMIC_RELAXED);
#else
  *flag = value;
#endif
}

// product = a * b, or false when it does not fit a size_t.
inline bool multiply(std::size_t a, std::size_t b, std::size_t& product) {
#if defined(__GNUC__) || defined(__clang__)
  return !__builtin_mul_overflow(a, b, &product);
#else
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
    return false;
  }
  product = a * b;
  return true;
#endif
}

// The calling process's id, or 0 where the system has none to give.
long processId();

// Runs `handler` in the child of every fork, on its one thread (POSIX systems; elsewhere
// there is no fork and nothing is registered).
void runInForkedChildren(void (*handler)());

// The CPUs this process may run on (its affinity mask, where the system keeps one), or 0
// when the system does not say.
std::size_t cpusOfProcess();

// The address of the exported symbol `name` in any module the process has loaded (the
// program and its shared libraries), or null: for the hosts' own flags and queries, looked up
// by name at run time rather than taken from their headers.
void* findLoadedSymbol(const char* name);

// Asks the system to back [begin, begin + bytes), whole 2 MB pages, with huge pages (Linux's
// transparent huge pages; nothing elsewhere). Only a hint: no byte changes.
void adviseHugePageRange(void* begin, std::size_t bytes);

}  // namespace brivel::platform
