// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/cpu_variant.hpp"

namespace brivel {

bool cpuRuns(CpuVariant variant) {
#if BRIVEL_X86_VARIANTS
  // The compiler's CPU check also asks the operating system whether it saves the wide
  // registers (XGETBV), so a kernel with AVX disabled falls back to the baseline.
  switch (variant) {
    case CpuVariant::kAvx512:
      return __builtin_cpu_supports("avx512f") != 0;
    case CpuVariant::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
    case CpuVariant::kBaseline:
      return true;
  }
  return false;
#else
  return variant == CpuVariant::kBaseline;
#endif
}

CpuVariant bestCpuVariant() { return usableCpuVariant(CpuVariant::kAvx512); }

CpuVariant usableCpuVariant(CpuVariant asked) {
  if (asked == CpuVariant::kAvx512 && cpuRuns(CpuVariant::kAvx512)) {
    return CpuVariant::kAvx512;
  }
  if (asked != CpuVariant::kBaseline && cpuRuns(CpuVariant::kAvx2)) {
    return CpuVariant::kAvx2;
  }
  return CpuVariant::kBaseline;
}

const char* cpuVariantName(CpuVariant variant) {
  switch (variant) {
    case CpuVariant::kAvx512:
      return "avx512";
    case CpuVariant::kAvx2:
      return "avx2";
    case CpuVariant::kBaseline:
      return "baseline";
  }
  return "?";
}

}  // namespace brivel
