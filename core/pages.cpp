// SPDX-License-Identifier: BSD-3-Clause
#include "core/pages.hpp"

#include <algorithm>
#include <cstdint>

#include "core/parallel.hpp"
#include "core/platform.hpp"

namespace brivel {

// Prepares a fresh output before it is filled, either by hinting at the 2 MB pages wholly inside
// it or by zeroing it in parallel runs.
void adviseHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < kHugePageHintBytes) {
    return;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down: 4 MB starting at address 1 MB gives the range 2 MB to 4
  // MB.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) {
    platform::adviseHugePageRange(static_cast<char*>(data) + (first - begin), last - first);
  }
}

void touchOutput(double* values, std::size_t count, std::size_t workers) {
  constexpr std::size_t kRun = (std::size_t{2} << 20) / sizeof(double);
  parallelFor(count, workers, kRun, [&](std::size_t, std::size_t first, std::size_t last) {
    std::fill(values + first, values + last, 0.0);
  });
}

}  // namespace brivel
