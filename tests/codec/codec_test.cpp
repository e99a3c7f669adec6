// SPDX-License-Identifier: BSD-3-Clause
// The codec through its core calls: what the decoder gives is the encoder's reconstruction,
// bit for bit, for every kind of setting and thread count; damaged and crafted streams are
// errors that say what is wrong; the quantiser's rule at its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "codec_support.hpp"
#include "core/haar/scans.hpp"
#include "core/rate/quantiser.hpp"
#include "format_v2_streams.hpp"

namespace brivel::codec {
namespace {

// One row of settings for the test below. The rows are filled by position, so a field added or
// moved here shifts the values in every row. `samples` is 1 for byte output, and `opponent`
// replaces the value that defaults() derives from the channels.
struct Case {
  const char* what;
  std::size_t height, width, channels;
  std::size_t patchHeight, patchWidth;
  double directions, candidates, choice, iterations, level, rounding, offset, samples;
  bool clip, opponent;
};

// Encodes each case on one thread, decodes that stream, and then repeats the encoding on 3 and 8
// threads. The single-thread result is the reference for the decoder and for the other encodings.
TEST(Codec, TheDecoderGivesTheEncodersPictureOnEveryThreadCount) {
  const Case cases[] = {
      {"defaults", 67, 90, 1, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"one pixel", 1, 1, 1, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"a row", 1, 29, 1, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"a column of 4-by-8 blocks", 41, 3, 1, 4, 8, 6, 1, 2, 1, 99, 0.5, -0.2, 0, false, false},
      {"6-by-5 blocks, odd runs", 30, 31, 1, 6, 5, 4, 3, 2, 2, 2, 0.3, 0.1, 0, false, false},
      {"one direction", 32, 32, 1, 8, 8, 1, 0, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"energy choice", 40, 48, 1, 8, 8, 16, 3, 1, 0, 99, 0.5, 0.0, 0, false, false},
      {"no level", 24, 24, 1, 4, 4, 8, 2, 2, 2, 0, 0.4, 0.0, 0, false, false},
      {"bytes", 33, 35, 1, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 1, false, false},
      {"clipped", 33, 35, 1, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 0, true, false},
      {"opponent colours", 26, 34, 3, 8, 8, 8, 3, 2, 2, 99, 0.4, 0.0, 1, false, true},
      {"channel by channel", 26, 34, 3, 8, 8, 8, 1, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"1-by-1 blocks", 9, 7, 1, 1, 1, 1, 0, 2, 2, 99, 0.4, 0.0, 0, false, false},
      {"16-by-16 blocks", 50, 40, 1, 16, 16, 8, 3, 2, 2, 99, 0.4, 0.0, 0, false, false},
  };
  // One step per channel; the cases with one channel read only the first.
  const double steps[3] = {9.0, 14.0, 20.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> values = picture(c.height, c.width, c.channels, 11);
    EncodeSettings s = defaults(values, c.height, c.width, c.channels, steps);
    s.options.patchHeight = c.patchHeight;
    s.options.patchWidth = c.patchWidth;
    s.options.directions = c.directions;
    s.options.candidates = c.candidates;
    s.options.choice = c.choice;
    s.options.iterations = c.iterations;
    s.options.level = c.level;
    s.options.rounding = c.rounding;
    s.options.offset = c.offset;
    s.options.bytes = c.samples == 1;
    s.options.clip = c.clip;
    s.options.clipLow = 90.0;
    s.options.clipHigh = 150.0;
    s.options.opponent = c.opponent;
    const Coded one = encodeWith(s, 1);
    std::vector<double> decoded;
    ASSERT_EQ(decode(one.stream, decoded), "");
    // Compares bits and not values: memcmp tells -0.0 from 0.0, which == would not. ASSERT is used
    // because the error measured further down means nothing once the pictures differ.
    ASSERT_EQ(
        std::memcmp(decoded.data(), one.reconstruction.data(), decoded.size() * sizeof(double)), 0);
    for (const std::size_t threads : {3u, 8u}) {
      const Coded many = encodeWith(s, threads);
      EXPECT_EQ(many.stream, one.stream);
      EXPECT_EQ(many.choices, one.choices);
    }
    // A picture like the original: every block's error is what the quantiser allows.
    double squared = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      squared += (decoded[i] - values[i]) * (decoded[i] - values[i]);
    }
    // The root mean square error over the whole picture. The clipped case gets a wider bound
    // because the picture reaches about 200 before noise, and cutting it at 150 can cost a pixel
    // about 50 by itself.
    EXPECT_LT(std::sqrt(squared / double(values.size())), c.clip ? 30.0 : 20.0);
    for (double choice : one.choices) {
      EXPECT_GE(choice, 1.0);
      // Choices count from 1 and may exceed the number of directions by the candidates, but by no
      // more than 2. With 8 directions and 3 candidates the highest is 10, with 6 and 1 it is 7,
      // and with 1 and 0 only choice 1 is left.
      EXPECT_LE(choice, c.directions + (c.candidates >= 2 ? 2 : c.candidates));
    }
    if (c.samples == 1) {
      for (double v : decoded) EXPECT_TRUE(v == std::round(v) && v >= 0 && v <= 255);
    }
    if (c.clip) {
      for (double v : decoded) EXPECT_TRUE(v >= 90.0 && v <= 150.0);
    }
  }
}

TEST(Codec, ATableEqualToTheBuiltInScansIsNamedAndAnyOtherIsWrittenOut) {
  const std::vector<double> values = picture(40, 40, 1, 3);
  const double step = 10.0;
  EncodeSettings s = defaults(values, 40, 40, 1, &step);
  const Coded builtin = encodeWith(s, 2);
  // Eight directions of 64 entries each, one after another, for 8-by-8 blocks.
  std::vector<double> table(std::size_t{64} * 8);
  ASSERT_TRUE(builtinScans(8, 8, 8, table.data()));
  s.table = table.data();
  s.tableRows = 64;
  // Passing the built-in table explicitly must give the very same bytes as passing none, so the
  // encoder has to recognise it by its contents.
  EXPECT_EQ(encodeWith(s, 2).stream, builtin.stream);
  std::mt19937_64 rng(1);
  // Shuffles each direction's 64 entries among themselves, so every one remains a permutation of
  // the same positions. The first direction is left as it was.
  for (std::size_t d = 1; d < 8; ++d) {
    std::shuffle(table.begin() + long(d * 64), table.begin() + long(d * 64 + 64), rng);
  }
  const Coded own = encodeWith(s, 2);
  EXPECT_GT(own.stream.size(), builtin.stream.size());  // the table travels with it
  std::vector<double> decoded;
  ASSERT_EQ(decode(own.stream, decoded), "");
  EXPECT_EQ(decoded, own.reconstruction);
}

TEST(Codec, WidePicturesCodeInSlicesSideBySide) {
  // 2 rows of 4096 blocks: slices of 4 rows would hold all; one of a row each needs 16384
  // blocks a row, so the slices here are whole picture bands of one row of blocks.
  const std::size_t width = 8 * 16384 + 5;
  // With blocks of 8 pixels, the width of 131077 makes 16385 blocks across, the last only 5 pixels
  // wide, and the height of 16 makes two rows of them.
  const std::vector<double> values = picture(16, width, 1, 9);
  const double step = 12.0;
  EncodeSettings s = defaults(values, 16, width, 1, &step);
  s.options.iterations = 1;
  const Coded one = encodeWith(s, 1);
  const Coded many = encodeWith(s, 6);
  EXPECT_EQ(one.stream, many.stream);
  std::vector<double> decoded;
  ASSERT_EQ(decode(one.stream, decoded, 6), "");
  EXPECT_EQ(decoded, one.reconstruction);
  DecodeCall call;
  FormatFault fault;
  ASSERT_TRUE(makeDecodeCall(one.stream.data(), one.stream.size(), 1e9, call, fault));
  // One slice for each of the two rows of blocks. Without this check the comparisons above would
  // also pass for a stream of a single slice, where nothing is coded side by side.
  EXPECT_EQ(call.header.slices(), 2u);
}

TEST(Codec, DamagedCutAndCraftedStreamsAreErrorsThatSayWhy) {
  const std::vector<double> values = picture(20, 24, 1, 5);
  const double step = 8.0;
  const Coded coded = encodeWith(defaults(values, 20, 24, 1, &step), 2);
  const std::vector<std::uint8_t>& s = coded.stream;
  std::vector<double> out;
  // Cut anywhere: an error, never a picture.
  for (std::size_t n = 0; n < s.size(); ++n) {
    // Runs from the empty stream to one that lacks only its last byte; the whole stream is left
    // out, since it decodes.
    const std::vector<std::uint8_t> cut(s.begin(), s.begin() + long(n));
    EXPECT_NE(decode(cut, out), "") << n;
  }
  // Any bit flipped: the checksum (or, in the first nine bytes, the magic, version or
  // checksum itself) finds it.
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> flipped = s;
      flipped[i] = std::uint8_t(flipped[i] ^ (1u << bit));
      EXPECT_NE(decode(flipped, out), "") << i << " " << bit;
    }
  }
  struct Crafted {
    const char* what;
    std::vector<std::uint8_t> stream;
    const char* says;
  };
  std::vector<std::uint8_t> later = s;
  // Makes version 4, so the text expected below relies on kFormatVersion being 3 and has to change
  // with it. The stream is not resealed: the version must be refused before the checksum is looked
  // at.
  later[4] = kFormatVersion + 1;
  std::vector<std::uint8_t> longer = s;
  longer.push_back(0);
  std::vector<std::uint8_t> noHeight = s;
  noHeight[9] = 0;  // the height, one byte: 20
  std::vector<std::uint8_t> garbled = s;
  // Overwrites the last 12 bytes with a fixed pattern, i * 37 modulo 256; i = 100 gives 116. The
  // stream is resealed below, so the checksum passes and the slice decoder itself has to notice.
  for (std::size_t i = s.size() - 12; i < s.size(); ++i) garbled[i] = std::uint8_t(i * 37);
  const Crafted crafted[] = {
      {"not a stream", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "not a brivel stream"},
      {"short", std::vector<std::uint8_t>(s.begin(), s.begin() + 5), "too short"},
      {"a later version", later, "format version 4"},
      {"version 3 called 2",
       [&s] {
         // Only the version byte changes and the checksum stays. Version 2 is one the decoder
         // reads, so it gets past the version check, and the mismatch shows that the checksum
         // covers this byte.
         std::vector<std::uint8_t> v = s;
         v[4] = 2;
         return v;
       }(),
       "checksum does not match"},
      {"version 3 called 1",
       [&s] {
         std::vector<std::uint8_t> v = s;
         v[4] = 1;
         return v;
       }(),
       "checksum does not match"},
      {"version 0", resealed([&s] {
         std::vector<std::uint8_t> v = s;
         v[4] = 0;
         return v;
       }()),
       "format version 0"},
      {"a byte more", resealed(longer), "lengths do not add up"},
      {"height 0", resealed(noHeight), "height is out of range"},
      {"garbled slice", resealed(garbled), "damaged"},
  };
  for (const Crafted& c : crafted) {
    // Only a part of the message has to match, so wording around it can change freely. An empty
    // result, meaning that the stream decoded, fails too.
    const std::string said = decode(c.stream, out);
    EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
  }
  // The undamaged stream, whose 20 * 24 = 480 pixels exceed the limit of 100, is refused for its
  // size alone.
  EXPECT_NE(decode(s, out, 2, 100.0).find("more pixels than the limit of 100"), std::string::npos);
}

// The stored streams and pictures pin the format: a change to the decoder that alters a single bit
// of an older stream's picture fails here, even if encoder and decoder still agree with each
// other.
TEST(Codec, StreamsOfEveryFormatVersionDecodeToTheirPicturesBitForBit) {
  std::vector<golden::StoredStream> all(std::begin(golden::kStoredStreams),
                                        std::end(golden::kStoredStreams));
  all.insert(all.end(), std::begin(golden::kStoredV2Streams), std::end(golden::kStoredV2Streams));
  for (const golden::StoredStream& stored : all) {
    const std::vector<std::uint8_t> stream(stored.bytes, stored.bytes + stored.size);
    DecodeCall call;
    FormatFault fault;
    ASSERT_TRUE(makeDecodeCall(stream.data(), stream.size(), kDefaultMaxPixels, call, fault))
        << stored.what;
    EXPECT_EQ(call.header.height, stored.height) << stored.what;
    EXPECT_EQ(call.header.width, stored.width) << stored.what;
    EXPECT_EQ(call.header.channels, stored.channels) << stored.what;
    EXPECT_EQ(call.header.samples == Samples::kBytes, stored.isBytes) << stored.what;
    for (const std::size_t threads : {1, 3}) {
      std::vector<double> out;
      ASSERT_EQ(decode(stream, out, threads), "") << stored.what;
      ASSERT_EQ(out.size(), stored.height * stored.width * stored.channels);
      // The stored pictures are doubles for byte streams as well, matching what decode() gives.
      EXPECT_EQ(std::memcmp(out.data(), stored.picture, out.size() * sizeof(double)), 0)
          << stored.what << " on " << threads << " threads";
    }
  }
}

TEST(Quantiser, RoundsHalvesAwayAndItsDeadZoneWidensTheZeroBin) {
  // A rounding of 0.5 puts the edge at 0.5, which is ordinary rounding with halves away from zero,
  // the same as std::round; that makes it the reference for the random values.
  const double edge = roundingEdge(0.5);
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (int i = 0; i < 100000; ++i) {
    const double c = value(rng);
    ASSERT_EQ(quantiseValue(c, 0.37, edge), std::round(c / 0.37));
  }
  // The exact halves, which random values hardly ever hit: -2.5 gives -3, -0.5 gives -1 and 0.5
  // gives 1. Rounding halves to even would give -2, 0 and 0.
  for (const double c : {-2.5, -0.5, 0.5, 1.5, 2.5}) {
    EXPECT_EQ(quantiseValue(c, 1.0, edge), std::round(c));
  }
  // A rounding of 0.375 puts the edge at a fraction of 0.625, exactly representable.
  const double dead = roundingEdge(0.375);
  EXPECT_EQ(quantiseValue(0.62, 1.0, dead), 0.0);
  EXPECT_EQ(quantiseValue(0.625, 1.0, dead), 1.0);  // on the edge: up
  // The sign is set aside and the edge applied to the magnitude: 1.625 has a fraction of 0.625, on
  // the edge, so it goes up to 2. Below, 1.6 stays under the edge and gives 1, and 2.5 / 2 = 1.25
  // gives 1.
  EXPECT_EQ(quantiseValue(-1.625, 1.0, dead), -2.0);
  EXPECT_EQ(quantiseValue(-1.6, 1.0, dead), -1.0);
  EXPECT_EQ(quantiseValue(2.5, 2.0, dead), 1.0);
  // The offset is added to the magnitude before the step is applied: (2 - 0.25) * 10 = 17.5, with
  // the sign put back. A negative offset so pulls values towards zero, while zero itself stays
  // exactly 0 and takes no offset.
  EXPECT_EQ(dequantiseValue(-2.0, 10.0, -0.25), -17.5);
  EXPECT_EQ(dequantiseValue(0.0, 10.0, -0.25), 0.0);
}

}  // namespace
}  // namespace brivel::codec
