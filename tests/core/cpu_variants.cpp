// SPDX-License-Identifier: BSD-3-Clause
// Prints which CPU variants of the kernels this machine runs, and so which the tests and
// benchmarks exercise here; the others are skipped by every test that goes through them.
#include <cstdio>
#include <string>

#include "core/base/cpu_variant.hpp"

int main() {
  std::string run;
  std::string skipped;
  for (brivel::CpuVariant variant : brivel::kAllCpuVariants) {
    std::string& list = brivel::cpuRuns(variant) ? run : skipped;
    list += (list.empty() ? "" : ", ") + std::string(brivel::cpuVariantName(variant));
  }
  std::printf("CPU variants: %s run here (widest: %s); not run here: %s\n", run.c_str(),
              brivel::cpuVariantName(brivel::bestCpuVariant()),
              skipped.empty() ? "none" : skipped.c_str());
  return 0;
}
