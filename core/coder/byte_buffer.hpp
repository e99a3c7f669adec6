// SPDX-License-Identifier: BSD-3-Clause
// A growing buffer of bytes that reports a failed allocation instead of throwing: a coder
// writes into it and the call turns a failure into an error once the coder is done.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory/scratch.hpp"

namespace brivel {

class ByteBuffer {
 public:
  void put(std::uint8_t byte) {
    if (size_ == capacity_ && !grow(size_ + 1)) {
      return;
    }
    bytes_.data()[size_++] = byte;
  }
  void append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
      return;
    }
    if (size_ + count > capacity_ && !grow(size_ + count)) {
      return;
    }
    std::memcpy(bytes_.data() + size_, bytes, count);
    size_ += count;
  }
  // Room for `count` bytes in all, ahead of the writes.
  bool reserve(std::size_t count) { return count <= capacity_ || grow(count); }

  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return size_; }
  // Whether every byte put has been kept.
  bool complete() const { return !failed_; }

 private:
  bool grow(std::size_t needed) {
    if (failed_) {
      return false;
    }
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
    capacity = std::max(capacity, needed);
    ScratchArray<std::uint8_t> larger;
    if (!larger.allocateUnfilled(capacity)) {
      failed_ = true;
      return false;
    }
    if (size_ > 0) {
      std::memcpy(larger.data(), bytes_.data(), size_);
    }
    bytes_.swap(larger);
    capacity_ = capacity;
    return true;
  }

  ScratchArray<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace brivel
