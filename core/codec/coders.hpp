// SPDX-License-Identifier: BSD-3-Clause
// The four coders a block's decisions go through (block_code.hpp): the range encoder and
// decoder with a model a context, a counter of each context's zeros and ones, and a rate
// estimate from fixed costs a context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/coder/range_coder.hpp"

namespace brivel::codec {

struct EncodingCoder {
  static constexpr bool kDecodes = false;
  RangeEncoder* encoder;
  BitModel* models;

  int bit(std::size_t context, int value) {
    encoder->encode(models[context], value);
    return value;
  }
  int bypass(int value) {
    encoder->bypass(value);
    return value;
  }
  void fault() {}
};

struct DecodingCoder {
  static constexpr bool kDecodes = true;
  RangeDecoder* decoder;
  BitModel* models;
  bool faulted = false;

  int bit(std::size_t context, int /*value*/) { return decoder->decode(models[context]); }
  int bypass(int /*value*/) { return decoder->bypass(); }
  void fault() { faulted = true; }
};

struct CountingCoder {
  static constexpr bool kDecodes = false;
  std::uint64_t* counts;  // 2 a context: zeros, ones

  int bit(std::size_t context, int value) {
    ++counts[2 * context + static_cast<std::size_t>(value)];
    return value;
  }
  int bypass(int value) { return value; }
  void fault() {}
};

struct CostingCoder {
  static constexpr bool kDecodes = false;
  const double* costs;  // 2 a context: the bits of a zero, of a one
  double bits = 0.0;

  int bit(std::size_t context, int value) {
    bits += costs[2 * context + static_cast<std::size_t>(value)];
    return value;
  }
  int bypass(int value) {
    bits += 1.0;
    return value;
  }
  void fault() {}
};

}  // namespace brivel::codec
