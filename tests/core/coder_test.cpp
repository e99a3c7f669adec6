// SPDX-License-Identifier: BSD-3-Clause
// The range coder against a plain model of what it codes, and the checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/coder/checksum.hpp"
#include "core/coder/range_coder.hpp"

namespace brivel {
namespace {

struct Decision {
  bool bypass;
  std::size_t context;
  int bit;
};

// Decisions of a few contexts, each with its own odds, some very skewed, with bypass bits.
std::vector<Decision> decisions(std::size_t count, unsigned seed) {
  std::mt19937_64 rng(seed);
  const double odds[6] = {0.5, 0.9, 0.99, 0.999, 0.2, 0.0001};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Decision> out(count);
  for (Decision& d : out) {
    d.context = rng() % 6;
    d.bypass = rng() % 9 == 0;
    d.bit = unit(rng) < odds[d.context] ? 0 : 1;
  }
  return out;
}

// What coding `in` costs, ideally, with a fresh model a context that learns by `adaptation`.
double idealBits(const std::vector<Decision>& in, Adaptation adaptation, std::size_t contexts = 6) {
  std::vector<BitModel> models(contexts, BitModel(adaptation));
  double bits = 0.0;
  for (const Decision& d : in) {
    if (d.bypass) {
      bits += 1.0;
      continue;
    }
    const double zero = models[d.context].probabilityOfZero() / double(kProbabilityOne);
    bits -= std::log2(d.bit == 0 ? zero : 1.0 - zero);
    models[d.context].update(d.bit);
  }
  return bits;
}

TEST(RangeCoder, DecodesWhatItCodedWithinTheModelsRateAndReadsExactlyItsBytes) {
  for (const Adaptation adaptation : {Adaptation::kHalving, Adaptation::kCounting}) {
    for (const std::size_t count : {0u, 1u, 2u, 17u, 1000u, 200000u}) {
      const std::vector<Decision> in = decisions(count, 7 + count);
      ByteBuffer bytes;
      std::vector<BitModel> models(6, BitModel(adaptation));
      RangeEncoder encoder(bytes);
      for (const Decision& d : in) {
        if (d.bypass) {
          encoder.bypass(d.bit);
        } else {
          encoder.encode(models[d.context], d.bit);
        }
      }
      encoder.finish();
      ASSERT_TRUE(bytes.complete());
      // The coder's own loss: a few bytes at the end and the range's truncation.
      EXPECT_LE(8.0 * double(bytes.size()), idealBits(in, adaptation) * 1.0002 + 40.0) << count;
      std::vector<BitModel> read(6, BitModel(adaptation));
      RangeDecoder decoder(bytes.data(), bytes.size());
      for (const Decision& d : in) {
        const int bit = d.bypass ? decoder.bypass() : decoder.decode(read[d.context]);
        ASSERT_EQ(bit, d.bit);
      }
      EXPECT_TRUE(decoder.endsExactly());
      // One byte short, the decoder reads past the end (as zeros) and says so.
      if (bytes.size() > 0) {
        std::vector<BitModel> again(6, BitModel(adaptation));
        RangeDecoder shorter(bytes.data(), bytes.size() - 1);
        for (const Decision& d : in) {
          (void)(d.bypass ? shorter.bypass() : shorter.decode(again[d.context]));
        }
        EXPECT_FALSE(shorter.endsExactly());
      }
    }
  }
}

TEST(BitModel, NeverReachesCertaintyAndCountingCostsLessOnASteadySource) {
  for (const Adaptation adaptation : {Adaptation::kHalving, Adaptation::kCounting}) {
    BitModel model(adaptation);
    EXPECT_EQ(model.probabilityOfZero(), kProbabilityOne / 2);
    for (const int bit : {0, 1}) {
      for (int i = 0; i < 100000; ++i) {
        model.update(bit);
        ASSERT_GE(model.probabilityOfZero(), 1u);
        ASSERT_LE(model.probabilityOfZero(), kProbabilityOne - 1);
      }
    }
  }
  // Many contexts of steady odds, each seen a hundred times or so, as in a picture's coding:
  // the halving model leans on its first decisions for long, and pays for it.
  std::vector<Decision> in = decisions(200000, 11);
  std::mt19937_64 rng(12);
  for (Decision& d : in) {
    d.context += 6 * (rng() % 300);
  }
  EXPECT_LT(idealBits(in, Adaptation::kCounting, 1800),
            0.98 * idealBits(in, Adaptation::kHalving, 1800));
}

TEST(RangeCoder, AnyBytesDecodeWithoutReadingPastThem) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> junk(rng() % 40);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    RangeDecoder decoder(junk.data(), junk.size());
    BitModel model;
    for (int i = 0; i < 1000; ++i) {
      (void)(i % 3 == 0 ? decoder.bypass() : decoder.decode(model));
    }
    EXPECT_FALSE(decoder.endsExactly());  // far more decisions than its bytes hold
  }
}

TEST(Checksum, IsTheCrc32OfZlibAndPng) {
  const char* text = "123456789";  // the standard check input
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  EXPECT_EQ(crc32(bytes, 9), 0xCBF43926u);
  EXPECT_EQ(crc32(bytes + 4, 5, crc32(bytes, 4)), 0xCBF43926u);  // in parts
  EXPECT_EQ(crc32(bytes, 0), 0u);
}

}  // namespace
}  // namespace brivel
