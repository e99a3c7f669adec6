// SPDX-License-Identifier: BSD-3-Clause
// The instruction sets the vector kernels are compiled for, which of them this CPU runs, and
// the one way a kernel is compiled for each of them and run on one.
//
// A kernel is written once, as a type with an always-inlined member template
// `template <CpuVariant V> static void run(...)`. runOnVariant compiles it into one entry
// function per variant, each with that variant's instruction set (function target
// attributes), and calls the entry of the variant asked for, or of the widest narrower one
// this CPU runs. Only always-inlined code takes an entry's instruction set; anything the
// kernel calls out of line is baseline code, so no wide instruction leaks into code that runs
// on every CPU. Division and square root are exact in every instruction set and nothing is
// contracted (-ffp-contract=off), so every variant gives the same bits.
#pragma once

#include <cstddef>
#include <utility>

#include "core/base/platform.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRIVEL_X86_VARIANTS 1
#define BRIVEL_TARGET_AVX2 __attribute__((target("avx2")))
#define BRIVEL_TARGET_AVX512 __attribute__((target("avx512f")))
#else
#define BRIVEL_X86_VARIANTS 0
#endif

namespace brivel {

enum class CpuVariant { kBaseline, kAvx2, kAvx512 };

inline constexpr CpuVariant kAllCpuVariants[] = {CpuVariant::kBaseline, CpuVariant::kAvx2,
                                                 CpuVariant::kAvx512};

// Doubles in one vector register of the variant.
constexpr std::size_t vectorDoubles(CpuVariant variant) {
  return variant == CpuVariant::kAvx512 ? 8 : variant == CpuVariant::kAvx2 ? 4 : 2;
}

// Whether this CPU (and its operating system) can run code of the variant; the baseline always.
bool cpuRuns(CpuVariant variant);

// The widest variant this CPU runs.
CpuVariant bestCpuVariant();

// The variant a kernel runs when `asked` is wanted: the widest this CPU runs that is no wider.
CpuVariant usableCpuVariant(CpuVariant asked);

const char* cpuVariantName(CpuVariant variant);

namespace variant_entries {

template <typename Kernel, typename... Args>
void baseline(Args&&... args) {
  Kernel::template run<CpuVariant::kBaseline>(std::forward<Args>(args)...);
}

#if BRIVEL_X86_VARIANTS
template <typename Kernel, typename... Args>
BRIVEL_TARGET_AVX2 void avx2(Args&&... args) {
  Kernel::template run<CpuVariant::kAvx2>(std::forward<Args>(args)...);
}

template <typename Kernel, typename... Args>
BRIVEL_TARGET_AVX512 void avx512(Args&&... args) {
  Kernel::template run<CpuVariant::kAvx512>(std::forward<Args>(args)...);
}
#endif

}  // namespace variant_entries

// Runs Kernel::run<V>(args...) compiled for V = usableCpuVariant(asked).
template <typename Kernel, typename... Args>
void runOnVariant(CpuVariant asked, Args&&... args) {
  switch (usableCpuVariant(asked)) {
#if BRIVEL_X86_VARIANTS
    case CpuVariant::kAvx512:
      return variant_entries::avx512<Kernel>(std::forward<Args>(args)...);
    case CpuVariant::kAvx2:
      return variant_entries::avx2<Kernel>(std::forward<Args>(args)...);
#endif
    default:
      return variant_entries::baseline<Kernel>(std::forward<Args>(args)...);
  }
}

}  // namespace brivel
