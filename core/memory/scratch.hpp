// SPDX-License-Identifier: BSD-3-Clause
// Scratch storage of one call: allocated once, zero-filled (unless asked otherwise), freed (or
// kept for the next call, when large) when the owner goes out of scope. Allocation reports
// failure instead of throwing, so that a call can turn it into an error message before any
// output exists.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/base/platform.hpp"
#include "core/memory/pages.hpp"

namespace brivel {

// The bytes of scratch the calls of this module hold now, and the most they have held since
// the last reset: tests and fuzzing bound a call's working memory by them.
namespace scratch_bytes {
inline std::atomic<std::size_t> held{0};
inline std::atomic<std::size_t> peak{0};
inline void take(std::size_t bytes) {
  const std::size_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}
inline void giveBack(std::size_t bytes) { held.fetch_sub(bytes, std::memory_order_relaxed); }
}  // namespace scratch_bytes

inline std::size_t scratchBytesHeld() { return scratch_bytes::held.load(); }
inline std::size_t peakScratchBytes() { return scratch_bytes::peak.load(); }
// Starts a new peak from what is held now.
inline void resetPeakScratchBytes() { scratch_bytes::peak.store(scratch_bytes::held.load()); }

template <typename T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "scratch holds plain values");

 public:
  ScratchArray() = default;
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() { release(); }

  // Returns false when `count` elements cannot be had.
  bool allocate(std::size_t count) {
    if (!allocateUnfilled(count)) {
      return false;
    }
    std::fill(values_, values_ + count, T());
    return true;
  }

  // The same without the zeros, for scratch whose every element is written before it is
  // read: its pages are then first touched where the work is, on the threads that fill them.
  // Large scratch comes from the blocks kept for reuse (core/memory/pages.hpp).
  bool allocateUnfilled(std::size_t count) {
    release();
    if (count == 0) {
      return true;
    }
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
      return false;
    }
    const std::size_t bytes = count * sizeof(T);
    void* const memory =
        bytes >= kKeptBlockBytesFrom ? takeBlock(bytes) : ::operator new(bytes, std::nothrow);
    if (memory == nullptr) {
      return false;
    }
    values_ = static_cast<T*>(memory);
    std::uninitialized_default_construct_n(values_, count);
    bytes_ = bytes;
    scratch_bytes::take(bytes);
    return true;
  }

  T* data() const { return values_; }

  // Exchanges the storage of two arrays (a buffer that grows moves into a larger one).
  void swap(ScratchArray& other) noexcept {
    std::swap(values_, other.values_);
    std::swap(bytes_, other.bytes_);
  }

 private:
  void release() {
    if (values_ == nullptr) {
      return;
    }
    if (bytes_ >= kKeptBlockBytesFrom) {
      giveBackBlock(values_, bytes_);
    } else {
      ::operator delete(values_);
    }
    scratch_bytes::giveBack(bytes_);
    values_ = nullptr;
    bytes_ = 0;
  }

  T* values_ = nullptr;
  std::size_t bytes_ = 0;
};

// count = a * b, or false when the product does not fit a size_t.
inline bool multiplySizes(std::size_t a, std::size_t b, std::size_t& count) {
  return platform::multiply(a, b, count);
}

// Raised when a call's scratch cannot be allocated (before its output exists).
inline constexpr const char* kScratchUnavailable =
    "There is not enough memory for the scratch vectors of this call!";

}  // namespace brivel
