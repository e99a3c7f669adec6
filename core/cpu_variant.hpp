// SPDX-License-Identifier: BSD-3-Clause
// The instruction sets the vector kernels are compiled for, and which of them this CPU runs.
//
// The kernels are plain fixed-width loops compiled once per variant (function target
// attributes, all in one translation unit, so no inline function built for a wide instruction
// set can leak into baseline code). Division and square root are exact in every instruction
// set and nothing is contracted (-ffp-contract=off), so every variant gives the same bits.
#pragma once

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(BRIVEL_BASELINE_ONLY)
#define BRIVEL_X86_VARIANTS 1
#define BRIVEL_TARGET_AVX2 __attribute__((target("avx2")))
#define BRIVEL_TARGET_AVX512 __attribute__((target("avx512f")))
#else
#define BRIVEL_X86_VARIANTS 0
#endif

// Kernel bodies are always inlined into each variant's entry, so they take its instruction set.
#define BRIVEL_INLINE inline __attribute__((always_inline))

namespace brivel {

enum class CpuVariant { kBaseline, kAvx2, kAvx512 };

inline constexpr CpuVariant kAllCpuVariants[] = {CpuVariant::kBaseline, CpuVariant::kAvx2,
                                                 CpuVariant::kAvx512};

// Whether this CPU (and its operating system) can run code of the variant; the baseline always.
bool cpuRuns(CpuVariant variant);

// The widest variant this CPU runs.
CpuVariant bestCpuVariant();

// The variant a kernel runs when `asked` is wanted: the widest this CPU runs that is no wider.
CpuVariant usableCpuVariant(CpuVariant asked);

const char* cpuVariantName(CpuVariant variant);

}  // namespace brivel
