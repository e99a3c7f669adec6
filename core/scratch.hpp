// SPDX-License-Identifier: BSD-3-Clause
// Scratch storage of one call: allocated once, zero-filled (unless asked otherwise), freed when
// the owner goes out of scope. Allocation reports failure instead of throwing, so that a call can
// turn it into an error message before any output exists.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "core/platform.hpp"

namespace brivel {

template <typename T>
class ScratchArray {
 public:
  // Returns false when `count` elements cannot be had.
  bool allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
      return false;
    }
    values_.reset(count == 0 ? nullptr : new (std::nothrow) T[count]());
    return count == 0 || values_ != nullptr;
  }
  // The same without the zeros, for scratch whose every element is written before it is
  // read: its pages are then first touched where the work is, on the threads that fill them.
  bool allocateUnfilled(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
      return false;
    }
    values_.reset(count == 0 ? nullptr : new (std::nothrow) T[count]);
    return count == 0 || values_ != nullptr;
  }
  T* data() const { return values_.get(); }

 private:
  std::unique_ptr<T[]> values_;
};

// count = a * b, or false when the product does not fit a size_t.
inline bool multiplySizes(std::size_t a, std::size_t b, std::size_t& count) {
  return platform::multiply(a, b, count);
}

// Raised when a call's scratch cannot be allocated (before its output exists).
inline constexpr const char* kScratchUnavailable =
    "There is not enough memory for the scratch vectors of this call!";

}  // namespace brivel
