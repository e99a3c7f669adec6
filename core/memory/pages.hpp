// SPDX-License-Identifier: BSD-3-Clause
// Hints to the operating system about memory a call is about to fill, touching an output
// before threads fill it in an order of their own, and large blocks kept for the next call.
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

// Large blocks of memory (outputs, scratch) kept for reuse. Fresh pages cost a fault each and
// the kernel's zeroing, which is most of the cost of a transform's output and grows when
// several callers fault at once; a block given back is kept instead (the last
// kKeptBlocksAtMost of them, kKeptBytesAtMost in all, the oldest freed beyond that) and handed
// out again to a later request of about its size, whose call then writes into pages that are
// already there. Kept pages stay the process's until they are reused, pushed out, or the
// module is unloaded; a request the system refuses first frees them all. (Telling the system
// it may take them back meanwhile, MADV_FREE, cost more than it saved: a shootdown of every
// CPU's translations on each block given back.) A forked child starts with none kept.
inline constexpr std::size_t kKeptBlockBytesFrom = std::size_t{1} << 20;
inline constexpr std::size_t kKeptBlocksAtMost = 8;
inline constexpr std::size_t kKeptBytesAtMost = std::size_t{512} << 20;

// A block of at least `bytes` bytes, aligned to 2 MB, its contents whatever they are; nullptr
// when the memory cannot be had. For `bytes` from kKeptBlockBytesFrom on; give it back with
// the same `bytes`.
void* takeBlock(std::size_t bytes);
void giveBackBlock(void* block, std::size_t bytes);

// Bytes held in kept blocks now; releasing them all (tests).
std::size_t keptBlockBytes();
void releaseKeptBlocks();

}  // namespace brivel
