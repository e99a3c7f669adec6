// SPDX-License-Identifier: BSD-3-Clause
// A hint to the operating system about memory a call is about to fill.
#pragma once

#include <cstddef>

namespace brivel {

// Outputs from this size on are worth the hint.
inline constexpr std::size_t kHugePageHintBytes = std::size_t{4} << 20;

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes) with huge pages
// (Linux transparent huge pages), so that filling a fresh output takes a few hundred page
// faults instead of a few hundred thousand. Only a hint: it changes no byte, and where the
// system does not allow it (or off Linux) nothing happens. Smaller ranges are left alone.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace brivel
