// SPDX-License-Identifier: BSD-3-Clause
#include "core/memory/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include "core/base/platform.hpp"
#include "core/threads/pool.hpp"

namespace brivel {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// What a request of `bytes` is given: whole huge pages, so that a kept block fits every
// request that rounds to its size.
std::size_t blockCapacity(std::size_t bytes) {
  return bytes > static_cast<std::size_t>(-1) - (kHugePage - 1)
             ? 0
             : (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* newBlock(std::size_t capacity) {
  void* block = ::operator new (capacity, std::align_val_t{kHugePage}, std::nothrow);
  if (block != nullptr) {
    platform::adviseHugePageRange(block, capacity);  // whole huge pages
  }
  return block;
}

void deleteBlock(void* block) { ::operator delete (block, std::align_val_t{kHugePage}); }

class BlockKeep {
 public:
  // A kept block of `capacity` to 2 x `capacity` bytes (the smallest), or nullptr.
  void* take(std::size_t capacity) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept_[i].capacity >= capacity && kept_[i].capacity / 2 <= capacity &&
          (best == count_ || kept_[i].capacity < kept_[best].capacity)) {
        best = i;
      }
    }
    if (best == count_) {
      return nullptr;
    }
    void* const block = kept_[best].block;
    bytes_ -= kept_[best].capacity;
    std::copy(kept_ + best + 1, kept_ + count_, kept_ + best);
    --count_;
    return block;
  }

  // Keeps `block` as the newest, and frees the oldest beyond the limits (after the lock).
  void keep(void* block, std::size_t capacity) {
    if (capacity > kKeptBytesAtMost) {
      deleteBlock(block);
      return;
    }
    Kept evicted[kKeptBlocksAtMost + 1];
    std::size_t evictions = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      kept_[count_++] = Kept{block, capacity};
      bytes_ += capacity;
      while (count_ > kKeptBlocksAtMost || bytes_ > kKeptBytesAtMost) {
        evicted[evictions++] = kept_[0];
        bytes_ -= kept_[0].capacity;
        std::copy(kept_ + 1, kept_ + count_, kept_);
        --count_;
      }
    }
    for (std::size_t i = 0; i < evictions; ++i) {
      deleteBlock(evicted[i].block);
    }
  }

  std::size_t bytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

  void releaseAll() {
    Kept released[kKeptBlocksAtMost];
    std::size_t count = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      count = count_;
      std::copy(kept_, kept_ + count_, released);
      count_ = 0;
      bytes_ = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
      deleteBlock(released[i].block);
    }
  }

 private:
  struct Kept {
    void* block = nullptr;
    std::size_t capacity = 0;
  };
  std::mutex mutex_;
  Kept kept_[kKeptBlocksAtMost + 1];  // oldest first; one more while keeping
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// Never destroyed, like the worker pool: an output's owner may give its block back at any
// time, at exit too (a block given back after the module's end is left to the process's end).
// Unloading the module frees what is kept. A forked child starts over in the same storage
// (whatever the parent's other threads were doing with the lock), leaving the parent's kept
// blocks be.
alignas(BlockKeep) unsigned char keepStorage[sizeof(BlockKeep)];
BlockKeep* liveKeep = nullptr;

void freshKeepInChild() { liveKeep = new (keepStorage) BlockKeep(); }

struct KeepLifetime {
  KeepLifetime() {
    liveKeep = new (keepStorage) BlockKeep();
    platform::runInForkedChildren(&freshKeepInChild);
  }
  ~KeepLifetime() { liveKeep->releaseAll(); }
  KeepLifetime(const KeepLifetime&) = delete;
  KeepLifetime& operator=(const KeepLifetime&) = delete;
};
const KeepLifetime keepLifetime;

}  // namespace

void adviseHugePages(void* data, std::size_t bytes) {
  if (data == nullptr || bytes < kHugePageHintBytes) {
    return;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  constexpr std::uintptr_t kPage = kHugePage;
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kPage - 1);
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

void* takeBlock(std::size_t bytes) {
  const std::size_t capacity = blockCapacity(bytes);
  if (capacity == 0) {
    return nullptr;
  }
  void* block = liveKeep->take(capacity);
  if (block == nullptr) {
    block = newBlock(capacity);
  }
  if (block == nullptr) {
    liveKeep->releaseAll();  // what is kept may be what stands in the way
    block = newBlock(capacity);
  }
  return block;
}

void giveBackBlock(void* block, std::size_t bytes) {
  if (block != nullptr) {
    liveKeep->keep(block, blockCapacity(bytes));
  }
}

std::size_t keptBlockBytes() { return liveKeep->bytes(); }

void releaseKeptBlocks() { liveKeep->releaseAll(); }

}  // namespace brivel
