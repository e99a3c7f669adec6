// SPDX-License-Identifier: BSD-3-Clause
// What the codec's tests share: test pictures, an encoding through the core's calls, and a
// decoding that also says what it wrote and how much scratch it held.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/coder/checksum.hpp"
#include "core/memory/scratch.hpp"

namespace brivel::codec {

// A picture with edges, ramps and noise, so that every kind of block comes up.
inline std::vector<double> picture(std::size_t height, std::size_t width, std::size_t channels,
                                   unsigned seed) {
  // The noise is drawn in storage order from one generator, so the same sizes and seed repeat the
  // same picture within one standard library. Reordering the loops below would give each pixel
  // other noise.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 6.0);
  std::vector<double> values(height * width * channels);
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t y = 0; y < height; ++y) {
        // A slanting step of 60. With width 24 and x = 10, y = 7 gives 24, which is not above the
        // width, so 0; y = 8 gives 26, so 60.
        const double edge = (x + 2 * y > width) ? 60.0 : 0.0;
        // Column-major, one channel after another: for height 20, the pixel y = 3, x = 2 of
        // channel 0 is at 43. The values are neither rounded nor limited to 0..255.
        values[y + x * height + c * height * width] =
            100.0 + edge + 40.0 * std::sin(0.2 * double(x) + double(c)) + noise(rng);
      }
    }
  }
  return values;
}

// Owns copies of all an encoding gave, so it outlives the workspace. `choices` holds one number
// per block and channel, laid out column-major like the picture.
struct Coded {
  std::vector<std::uint8_t> stream;
  std::vector<double> reconstruction;
  std::vector<double> choices;
};

// The settings only borrow `values` and `steps`: both must outlive every encoding made with them,
// and the vector must not be resized meanwhile. Tests change single options on the result before
// they encode.
inline EncodeSettings defaults(const std::vector<double>& values, std::size_t height,
                               std::size_t width, std::size_t channels, const double* steps) {
  EncodeSettings s;
  s.picture = values.data();
  s.height = height;
  s.width = width;
  s.channels = channels;
  s.layout = PictureLayout::columnMajor(height, width);
  s.options.directions = 8;
  s.options.level = 99;
  s.steps = steps;
  s.options.rounding = 0.4;
  s.options.choice = 2;
  s.options.lambda = 0.1;
  s.options.iterations = 2;
  s.options.k = 8;
  s.options.candidates = 3;
  s.options.opponent = channels == 3;
  return s;
}

// Uses EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
// function returns a Coded. A failed check is therefore recorded and the function goes on.
inline Coded encodeWith(const EncodeSettings& settings, std::size_t threads) {
  EncodeCall call;
  EncodeFault fault;
  EXPECT_TRUE(makeEncodeCall(settings, call, fault)) << int(fault.kind);
  Execution execution;
  execution.threads = threads;
  execution.splitSmallCalls = true;
  EncodeWorkspace workspace;
  EXPECT_TRUE(workspace.allocate(call, execution));
  Coded coded;
  // The fill marks what the encoder leaves unwritten: -1 would differ from a decoded pixel of the
  // test pictures, and 0 lies below the lowest valid choice, 1. The block counts come from the
  // call's header, so makeEncodeCall must have run.
  coded.reconstruction.assign(settings.height * settings.width * settings.channels, -1.0);
  coded.choices.assign(call.header.blocksDown() * call.header.blocksAcross() * settings.channels,
                       0.0);
  EncodeOutputs outputs;
  outputs.reconstruction.values = coded.reconstruction.data();
  outputs.reconstruction.layout = settings.layout;
  outputs.choices = coded.choices.data();
  outputs.choiceLayout =
      PictureLayout::columnMajor(call.header.blocksDown(), call.header.blocksAcross());
  EXPECT_TRUE(encodePicture(call, workspace, outputs, execution));
  coded.stream.assign(workspace.stream.data(), workspace.stream.data() + workspace.stream.size());
  return coded;
}

// What a decoding left beside its picture.
struct DecodeStats {
  std::size_t written = 0;    // values the decoder wrote
  std::size_t peakBytes = 0;  // the most scratch it held
  std::size_t outputBytes = 0;
};

// The decoded picture (bytes as doubles), or the fault's words.
inline std::string decode(const std::vector<std::uint8_t>& stream, std::vector<double>& out,
                          std::size_t threads = 4, double maxPixels = kDefaultMaxPixels,
                          DecodeStats* stats = nullptr) {
  DecodeCall call;
  FormatFault fault;
  // A refused header returns here, before `out` or `stats` is touched, so both keep what they held
  // on entry.
  if (!makeDecodeCall(stream.data(), stream.size(), maxPixels, call, fault)) {
    Message message;
    describeFormatFault(fault, stream.size(), maxPixels, message);
    return message.text();
  }
  Execution execution;
  execution.threads = threads;
  execution.splitSmallCalls = true;
  const StreamHeader& h = call.header;
  const std::size_t count = h.height * h.width * h.channels;
  const bool bytes = h.samples == Samples::kBytes;
  const std::size_t outputBytes = count * (bytes ? 1 : sizeof(double));
  // What is held already is noted and the peak reset before the workspace is allocated, so the
  // difference taken below counts this decoding alone.
  const std::size_t before = scratchBytesHeld();
  resetPeakScratchBytes();
  SliceFault damaged;
  {
    DecodeWorkspace workspace;
    if (!workspace.allocate(call, outputBytes, execution)) return "no memory";
    // Unwritten values stay NaN, which the decoder never writes (`written` counts doubles).
    out.assign(count, std::nan(""));
    // Byte streams are decoded into this buffer and then widened into `out`, so callers compare
    // doubles for both kinds. For other streams it is empty and the decoder writes into `out`
    // directly.
    std::vector<std::uint8_t> samples(bytes ? count : 0, 0);
    PictureOut picture;
    picture.layout = PictureLayout::columnMajor(h.height, h.width);
    if (bytes) {
      picture.bytes = samples.data();
    } else {
      picture.values = out.data();
    }
    damaged = decodeStream(call, workspace, picture, execution);
    if (bytes) {
      out.assign(samples.begin(), samples.end());
    }
  }
  if (stats != nullptr) {
    stats->written = 0;
    for (double v : out) stats->written += std::isnan(v) ? 0 : 1;
    stats->peakBytes = peakScratchBytes() - before;
    stats->outputBytes = outputBytes;
  }
  // An empty string means success, which is why tests compare the result with "". A damaged slice
  // is reported after `out` and `stats` have been filled.
  return damaged.found ? "slice " + std::to_string(damaged.slice) + " is damaged" : "";
}

// A stream with its checksum made right again after a change.
inline std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> stream) {
  // The checksum is taken before bytes 5 to 8 are overwritten, then stored there lowest byte
  // first: 0x01020304 becomes 04 03 02 01. With it right again, a changed stream gets past the
  // checksum and reaches the checks behind it.
  const std::uint32_t crc = streamChecksum(stream.data(), stream.size());
  for (std::size_t i = 0; i < 4; ++i) {
    stream[5 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  return stream;
}

}  // namespace brivel::codec
