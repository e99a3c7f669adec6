// SPDX-License-Identifier: BSD-3-Clause
// Hints to the operating system about memory a call is about to fill, and touching an output
// before threads fill it in an order of their own.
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

// Writes zeros over `count` values of a fresh output, over up to `workers` threads in runs of
// 2 MB, before a call fills the output pixel column by pixel column from every thread: the
// first touch of each page then comes from one thread for a whole page table at a time,
// where otherwise all threads fault into the same page tables at once and wait on their
// locks (a sixth of the processor time of denoising a 512-by-512 picture from Octave).
void touchOutput(double* values, std::size_t count, std::size_t workers);

}  // namespace brivel
