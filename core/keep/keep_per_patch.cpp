// SPDX-License-Identifier: BSD-3-Clause
// The K largest of every patch, one patch at a time (the lane kernel of core/keep/keep_lanes.cpp
// takes blocks of patches where that pays).
#include <algorithm>
#include <functional>

#include "core/keep/keep.hpp"
#include "core/keep/keep_rules.hpp"

namespace brivel::keeping {
namespace {

// Up to this K the K largest are kept in a short sorted list, which most keys pass by after a
// single comparison; beyond it, nth_element.
constexpr std::size_t kListedK = 32;

// The K-th largest of keys[0 .. n-1] (K <= n) and how many keys equal to it are kept (those
// above it all are). `list` holds kListedK values; keys may be reordered.
void kthLargest(std::uint64_t* keys, std::size_t n, std::size_t K, std::uint64_t* list,
                std::uint64_t& threshold, std::size_t& ties) {
  const std::uint64_t* top = list;
  if (K <= kListedK) {
    std::size_t filled = 0;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint64_t key = keys[r];
      if (filled == K && key <= list[K - 1]) {
        continue;
      }
      std::size_t at = filled < K ? filled++ : K - 1;
      for (; at > 0 && list[at - 1] < key; --at) {
        list[at] = list[at - 1];
      }
      list[at] = key;
    }
  } else {
    std::nth_element(keys, keys + (K - 1), keys + n, std::greater<std::uint64_t>());
    top = keys;
  }
  threshold = top[K - 1];
  // Those above the K-th largest: in the list, among its first K - 1; after nth_element,
  // anywhere before it.
  std::size_t above = 0;
  for (std::size_t r = 0; r + 1 < K; ++r) {
    above += top[r] > threshold ? 1 : 0;
  }
  ties = K - above;
}

}  // namespace

void keepLargestOfPatches(const KeepCall& call, const Outputs& out, std::size_t first,
                          std::size_t last, std::uint64_t* keys) {
  const Coefficients c{&call};
  const std::size_t M = call.M;
  std::uint64_t list[kListedK];
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t base = i * M;
    std::size_t n = 0;
    for (std::size_t j = call.exempt; j < M; ++j) {
      if (!c.isNaN(base + j)) {
        keys[n++] = c.key(base + j);
      }
    }
    if (call.count >= n) {
      for (std::size_t j = 0; j < M; ++j) {
        out.keep(call, base + j);
      }
      continue;
    }
    std::uint64_t threshold = 0;
    std::size_t ties = 0;
    if (call.count > 0) {
      kthLargest(keys, n, call.count, list, threshold, ties);
    }
    for (std::size_t j = 0; j < M; ++j) {
      const std::size_t at = base + j;
      if (!c.ranked(at, j)) {
        out.keep(call, at);
        continue;
      }
      const std::uint64_t key = c.key(at);
      if (call.count > 0 && (key > threshold || (key == threshold && ties > 0))) {
        ties -= key == threshold ? 1 : 0;
        out.keep(call, at);
      } else {
        out.drop(at);
      }
    }
  }
}

}  // namespace brivel::keeping
