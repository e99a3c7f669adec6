// SPDX-License-Identifier: BSD-3-Clause
// A binary adaptive range coder, in integers only: every machine writes and reads the same
// bytes.
//
// Each binary decision is coded with the probability a BitModel holds for its context, and
// the model then learns from it. The coder keeps a 32-bit range and a low end with a carry
// (the classic byte-wise range coder); a bit with a probability of a zero p (out of 2^15)
// splits the range at (range >> 15) * p. Bypass bits split it in halves. The encoder leaves
// out the first byte, always 0; the decoder reads exactly the bytes the encoder wrote, so a
// slice that ends early or goes on past its last decision is found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/coder/byte_buffer.hpp"

namespace brivel {

inline constexpr int kProbabilityBits = 15;
inline constexpr std::uint32_t kProbabilityOne = 1u << kProbabilityBits;

// How a context's model learns.
enum class Adaptation : std::uint8_t {
  // 15-bit estimates whose rates halve with every decision, from 1/2 down to 1/16 and 1/128:
  // the first decisions weigh heavily for a long time.
  kHalving,
  // 31-bit estimates whose rates follow 1/(n + 4) after n decisions, a power of two at a
  // time, down to 1/16 and 1/256: close to counting while a context is young; once settled,
  // its fast estimate follows a change as kHalving's does, its slow one averages longer.
  kCounting
};

// The counting adaptation's rate after `seen` decisions, 2^-floor(log2(seen + 4)), as a
// shift, up to its slowest, 8, which it reaches at kSettled decisions.
struct CountingShifts {
  static constexpr int kSlowest = 8;
  static constexpr int kSettled = (1 << kSlowest) - 4;
  std::uint8_t of[kSettled + 1] = {};
  constexpr CountingShifts() {
    for (int seen = 0; seen <= kSettled; ++seen) {
      int shift = 0;
      while (((seen + 4) >> (shift + 1)) != 0) {
        ++shift;
      }
      of[seen] = static_cast<std::uint8_t>(shift);
    }
  }
};
inline constexpr CountingShifts kCountingShifts{};

// A context's estimate of the probability of a 0: the mean of a fast and a slow running
// estimate, which both start at 1/2.
class BitModel {
 public:
  BitModel() = default;
  explicit BitModel(Adaptation adaptation)
      : fast_(adaptation == Adaptation::kCounting ? kCountingHalf : kProbabilityOne / 2),
        slow_(fast_),
        adaptation_(adaptation) {}

  // Out of kProbabilityOne, never 0 nor kProbabilityOne.
  std::uint32_t probabilityOfZero() const {
    if (adaptation_ == Adaptation::kHalving) {
      return (fast_ + slow_) >> 1;
    }
    // Both below 2^31, so their sum fits, and its top 15 bits are below kProbabilityOne.
    const std::uint32_t p = (fast_ + slow_) >> (kCountingBits - kProbabilityBits + 1);
    return p < 1 ? 1 : p;
  }

  void update(int bit) {
    int fastShift = 0;
    int slowShift = 0;
    std::uint32_t one = kProbabilityOne;
    if (adaptation_ == Adaptation::kHalving) {
      fastShift = seen_ < kHalvingFast ? seen_ + 1 : kHalvingFast;
      slowShift = seen_ < kHalvingSlow ? seen_ + 1 : kHalvingSlow;
      if (seen_ < kHalvingSlow) {
        ++seen_;
      }
    } else {
      const int shift = kCountingShifts.of[seen_];
      fastShift = shift < kCountingFast ? shift : kCountingFast;
      slowShift = shift;
      if (seen_ < CountingShifts::kSettled) {
        ++seen_;
      }
      one = std::uint32_t{1} << kCountingBits;
    }
    if (bit == 0) {
      fast_ += (one - fast_) >> fastShift;
      slow_ += (one - slow_) >> slowShift;
    } else {
      fast_ -= fast_ >> fastShift;
      slow_ -= slow_ >> slowShift;
    }
  }

 private:
  static constexpr int kHalvingFast = 4;
  static constexpr int kHalvingSlow = 7;
  static constexpr int kCountingBits = 31;
  static constexpr int kCountingFast = 4;
  static constexpr std::uint32_t kCountingHalf = std::uint32_t{1} << (kCountingBits - 1);
  std::uint32_t fast_ = kProbabilityOne / 2;
  std::uint32_t slow_ = kProbabilityOne / 2;
  std::uint8_t seen_ = 0;
  Adaptation adaptation_ = Adaptation::kHalving;
};

class RangeEncoder {
 public:
  explicit RangeEncoder(ByteBuffer& out) : out_(out) {}

  void encode(BitModel& model, int bit) {
    const std::uint32_t bound = (range_ >> kProbabilityBits) * model.probabilityOfZero();
    if (bit == 0) {
      range_ = bound;
    } else {
      low_ += bound;
      range_ -= bound;
    }
    model.update(bit);
    normalise();
  }

  void bypass(int bit) {
    range_ >>= 1;
    if (bit != 0) {
      low_ += range_;
    }
    normalise();
  }

  // Writes what is left; the coder is done.
  void finish() {
    for (int i = 0; i < 5; ++i) {
      shiftLow();
    }
  }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;

  void normalise() {
    while (range_ < kTop) {
      range_ <<= 8;
      shiftLow();
    }
  }

  void shiftLow() {
    if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const auto carry = static_cast<std::uint8_t>(low_ >> 32);
      std::uint8_t byte = cache_;
      do {
        if (started_) {
          out_.put(static_cast<std::uint8_t>(byte + carry));
        }
        started_ = true;
        byte = 0xFF;
      } while (--pending_ != 0);
      cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    ++pending_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }

  ByteBuffer& out_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint64_t pending_ = 1;
  bool started_ = false;  // the first byte, always 0, is not written
};

class RangeDecoder {
 public:
  RangeDecoder(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {
    for (int i = 0; i < 4; ++i) {
      code_ = (code_ << 8) | next();
    }
  }

  int decode(BitModel& model) {
    const std::uint32_t bound = (range_ >> kProbabilityBits) * model.probabilityOfZero();
    int bit = 0;
    if (code_ < bound) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
      bit = 1;
    }
    model.update(bit);
    normalise();
    return bit;
  }

  int bypass() {
    range_ >>= 1;
    int bit = 0;
    if (code_ >= range_) {
      code_ -= range_;
      bit = 1;
    }
    normalise();
    return bit;
  }

  // Whether the decoder has read every byte it was given and no more: what a slice the
  // encoder wrote leaves behind once its last decision is read. A code beyond the range
  // (bytes no encoder writes) counts as a fault too.
  bool endsExactly() const { return read_ == size_ && !strayed_; }
  bool strayed() const { return strayed_ || read_ > size_; }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;

  std::uint32_t next() {
    const std::uint32_t byte = read_ < size_ ? bytes_[read_] : 0u;
    ++read_;
    return byte;
  }

  void normalise() {
    if (code_ >= range_) {
      strayed_ = true;
    }
    while (range_ < kTop) {
      range_ <<= 8;
      code_ = (code_ << 8) | next();
    }
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t read_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  bool strayed_ = false;
};

}  // namespace brivel
