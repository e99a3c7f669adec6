// SPDX-License-Identifier: BSD-3-Clause
// The decoder's bounds: its memory stays within a small multiple of the picture it gives,
// whatever grid of blocks the stream asks for; a slice is refused as soon as it is read past;
// no stream decodes to a value the double range cannot hold, and the encoder writes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec_support.hpp"
#include "core/codec/block_numbers.hpp"
#include "core/codec/coders.hpp"
#include "core/threads/stop.hpp"

namespace brivel::codec {
namespace {

StreamHeader headerOf(std::size_t height, std::size_t width, std::size_t channels, std::size_t side,
                      double step, Samples samples) {
  StreamHeader header;
  header.height = height;
  header.width = width;
  header.channels = channels;
  header.colour = channels == 3 ? Colour::kOpponent : Colour::kNone;
  header.samples = samples;
  header.patchHeight = side;
  header.patchWidth = side;
  header.directions = 8;
  header.wholeBlocks = codecCandidateBits();
  header.step[0] = header.step[1] = header.step[2] = step;
  header.sliceRows = sliceRowsFor(header.blocksDown(), header.blocksAcross());
  return header;
}

// A stream whose every block holds `first` and zeros, coded block by block as the encoder
// codes it but without the encoder's arrays, which grow with the padded grid of blocks.
std::vector<std::uint8_t> constantStream(const StreamHeader& header, std::int64_t first) {
  Coding coding;
  EXPECT_TRUE(coding.prepare(header, nullptr));
  const BlockGrid grid = BlockGrid::of(header);
  std::vector<std::int64_t> q(coding.candidates.size(), 0);
  q[0] = first;
  const std::size_t tasks = header.channels * grid.slices();
  std::unique_ptr<ByteBuffer[]> slices(new ByteBuffer[tasks]);
  std::vector<std::size_t> lengths(tasks);
  std::vector<BitModel> models(coding.layout.count);
  for (std::size_t task = 0; task < tasks; ++task) {
    std::fill(models.begin(), models.end(), BitModel(header.adaptation()));
    RangeEncoder encoder(slices[task]);
    EncodingCoder coder{&encoder, models.data()};
    BlockCoder<EncodingCoder> blocks(coder, coding.settings);
    const std::size_t firstRow = (task % grid.slices()) * grid.sliceRows;
    std::vector<BlockInfo> above(grid.across);
    std::vector<BlockInfo> row(grid.across);
    for (std::size_t by = firstRow; by < std::min(firstRow + grid.sliceRows, grid.down); ++by) {
      const bool top = by > firstRow;
      for (std::size_t bx = 0; bx < grid.across; ++bx) {
        const Neighbour left = bx > 0 ? Neighbour{&row[bx - 1], q.data()} : Neighbour{};
        const Neighbour up = top ? Neighbour{&above[bx], q.data()} : Neighbour{};
        const Neighbour corner = top && bx > 0 ? Neighbour{&above[bx - 1], q.data()} : Neighbour{};
        BlockInfo info;
        info.candidate = 0;
        blocks.code(q.data(), info, left, up, corner);
        row[bx] = info;
      }
      std::swap(above, row);
    }
    encoder.finish();
    lengths[task] = slices[task].size();
  }
  ByteBuffer out;
  writeHeader(header, nullptr, lengths.data(), out);
  for (std::size_t task = 0; task < tasks; ++task) {
    out.append(slices[task].data(), slices[task].size());
  }
  sealStream(out);
  EXPECT_TRUE(out.complete());
  return std::vector<std::uint8_t>(out.data(), out.data() + out.size());
}

// `stream` with its header changed by `change` (the slices as they are), sealed again.
std::vector<std::uint8_t> withHeader(const std::vector<std::uint8_t>& stream,
                                     const std::function<void(StreamHeader&)>& change,
                                     const std::vector<std::uint8_t>* data = nullptr) {
  DecodeCall call;
  FormatFault fault;
  EXPECT_TRUE(makeDecodeCall(stream.data(), stream.size(), 1e18, call, fault));
  StreamHeader header = call.header;
  std::vector<std::size_t> lengths(header.channels * header.slices());
  readLengths(stream.data(), header, call.parts, lengths.data());
  change(header);
  std::vector<std::uint8_t> slices(stream.begin() + long(call.parts.dataAt), stream.end());
  if (data != nullptr) {
    slices = *data;
    std::fill(lengths.begin(), lengths.end(), data->size() / lengths.size());
  }
  ByteBuffer out;
  writeHeader(header, nullptr, lengths.data(), out);
  out.append(slices.data(), slices.size());
  sealStream(out);
  return std::vector<std::uint8_t>(out.data(), out.data() + out.size());
}

TEST(Decoder, HoldsASmallMultipleOfItsPictureWhateverItsBlocks) {
  // Scratch beyond twice the picture: at most what one worker's models, block and transform
  // of 64-by-64 blocks in three channels take, whatever the thread count.
  constexpr std::size_t kAllowance = std::size_t{12} << 20;
  struct Case {
    const char* what;
    std::size_t height, width, channels, side;
    Samples samples;
  };
  const Case cases[] = {
      {"a row of pixels in 64-by-64 blocks", 1, std::size_t{1} << 17, 1, 64, Samples::kBytes},
      {"a column of pixels in 64-by-64 blocks", std::size_t{1} << 16, 1, 1, 64, Samples::kBytes},
      {"two rows of 64-by-64 blocks, just", 65, 8192, 1, 64, Samples::kBytes},
      {"one-pixel blocks", 300, 301, 1, 1, Samples::kDoubles},
      {"opponent colours in 64-by-64 blocks", 70, 3000, 3, 64, Samples::kBytes},
      {"8-by-8 blocks of doubles", 1000, 1001, 1, 8, Samples::kDoubles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> stream =
        constantStream(headerOf(c.height, c.width, c.channels, c.side, 4.0, c.samples), 25);
    std::vector<double> first;
    for (const std::size_t threads : {1, 8}) {
      std::vector<double> out;
      DecodeStats stats;
      ASSERT_EQ(decode(stream, out, threads, 1e12, &stats), "");
      EXPECT_LE(stats.peakBytes, 2 * stats.outputBytes + kAllowance)
          << stats.peakBytes << " bytes for a picture of " << stats.outputBytes;
      if (first.empty()) {
        first = out;
        const std::size_t plane = c.height * c.width;
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], out[i - i % plane]) << i;
      } else {
        EXPECT_EQ(out, first);
      }
    }
  }
}

TEST(Decoder, RefusesASliceAsSoonAsItIsReadPast) {
  // Four slices of 16384 blocks; each replaced by 16 bytes that no encoder wrote.
  const StreamHeader header = headerOf(1024, 1024, 1, 4, 4.0, Samples::kDoubles);
  const std::vector<std::uint8_t> stream = constantStream(header, 25);
  std::vector<std::uint8_t> junk(std::size_t{4} * 16);
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(i * 151 + 7);
  const std::vector<std::uint8_t> damaged = withHeader(
      stream, [](StreamHeader&) {}, &junk);
  std::vector<double> out;
  DecodeStats stats;
  EXPECT_EQ(decode(damaged, out, 1, 1e12, &stats), "slice 0 is damaged");
  // Only the blocks read before the decoder ran past the slice's bytes were put in place.
  EXPECT_LT(stats.written, out.size() / 64) << stats.written;
  EXPECT_EQ(decode(damaged, out, 4), "slice 0 is damaged");  // the first, whatever the threads
}

TEST(Decoder, LooksAtAStopRequestEveryBlock) {
  // One slice of a single row of 512 large blocks: the host is asked at every block, and
  // decoding ends at the block where it says stop.
  const std::vector<std::uint8_t> stream =
      constantStream(headerOf(1, std::size_t{512} * 64, 1, 64, 4.0, Samples::kDoubles), 25);
  struct Host {
    std::size_t asked = 0;
    static bool stopAtTen(void* self) { return ++static_cast<Host*>(self)->asked == 10; }
  } host;
  StopRequest request(&Host::stopAtTen, &host, std::chrono::microseconds(0));
  std::vector<double> out;
  DecodeStats stats;
  {
    const StopScope scope(request);
    EXPECT_EQ(decode(stream, out, 1, 1e12, &stats), "");
  }
  EXPECT_TRUE(request.stopped());
  EXPECT_EQ(host.asked, 10u);
  EXPECT_GT(stats.written, 0u);
  EXPECT_LE(stats.written, 10u * 64) << stats.written;
}

TEST(Decoder, NoStreamDecodesToAValueTheDoublesCannotHold) {
  std::vector<double> out;
  // A real picture's stream, its step made huge: its sizes would overflow, so it is damage.
  const std::vector<double> values = picture(24, 40, 1, 5);
  const double step = 2.0;
  const Coded coded = encodeWith(defaults(values, 24, 40, 1, &step), 1);
  const std::vector<std::uint8_t> huge = withHeader(coded.stream, [](StreamHeader& h) {
    h.step[0] = 1e308;
    h.clip = true;
    h.clipLow = 0.0;
    h.clipHigh = 255.0;
  });
  EXPECT_EQ(decode(huge, out), "slice 0 is damaged");
  // Sizes a step allows decode, and stay finite; one more is damage.
  const double largeStep = 0x1p999;
  ASSERT_EQ(largestSizeFor(largeStep), 1u);
  const StreamHeader header = headerOf(20, 20, 1, 8, largeStep, Samples::kDoubles);
  for (const std::int64_t first : {0, 1, -1}) {
    ASSERT_EQ(decode(constantStream(header, first), out), "") << first;
    for (double v : out) EXPECT_TRUE(std::isfinite(v)) << first;
  }
  EXPECT_EQ(decode(constantStream(header, 2), out), "slice 0 is damaged");
  EXPECT_EQ(largestSizeFor(1.0), std::uint64_t{1} << 53);
  EXPECT_EQ(largestSizeFor(1e308), 0u);
}

TEST(Decoder, EveryCandidateTransformsValuesUpToTheLargestWithoutOverflow) {
  const double L = kLargestBlockValue;
  for (const std::size_t side : {64u, 8u, 5u}) {
    StreamHeader header = headerOf(side, side, 1, side, 1.0, Samples::kDoubles);
    Coding coding;
    ASSERT_TRUE(coding.prepare(header, nullptr));
    const Candidates& candidates = coding.candidates;
    const std::size_t M = candidates.size();
    std::vector<double> scratch(candidates.scratchSize()), in(M), out(M);
    for (int pattern = 0; pattern < 3; ++pattern) {
      for (std::size_t j = 0; j < M; ++j) {
        in[j] = pattern == 0   ? L
                : pattern == 1 ? ((j % side + j / side) % 2 != 0 ? -L : L)
                               : (j * 2654435761u % 7 < 3 ? -L : L);
      }
      for (std::size_t c = 0; c < candidates.count(); ++c) {
        candidates.forward(c, in.data(), out.data(), scratch.data());
        for (double v : out) ASSERT_TRUE(std::isfinite(v)) << side << " " << c;
        candidates.inverse(c, in.data(), out.data(), scratch.data());
        for (double v : out) ASSERT_TRUE(std::isfinite(v)) << side << " " << c;
      }
    }
  }
}

TEST(Decoder, TheEncoderCodesWhatItsStepsAllowAndTheDecoderGivesItBack) {
  // At the largest step and at the pixels' limit, constant and checkerboard pictures, grey
  // and in opponent colours: the stream decodes to the encoder's picture, every value finite.
  for (const std::size_t channels : {1u, 3u}) {
    for (const double step : {kLargestStep, 1e6}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, step " + std::to_string(step));
      const double steps[3] = {step, step, step};
      std::vector<double> values(std::size_t{16} * 24 * channels, 1.0);
      EncodeSettings s = defaults(values, 16, 24, channels, steps);
      EncodeCall call;
      EncodeFault fault;
      values[5] = 1e308;
      ASSERT_FALSE(makeEncodeCall(s, call, fault));
      ASSERT_EQ(fault.kind, EncodeFault::Kind::kTooLarge);
      const double limit = fault.limit;
      EXPECT_LT(limit * 8 * std::sqrt(3.0), kLargestBlockValue);
      for (const bool checkerboard : {false, true}) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          values[i] = checkerboard && (i % 16 + i / 16) % 2 != 0 ? -limit : limit;
        }
        const Coded coded = encodeWith(s, 2);
        std::vector<double> out;
        ASSERT_EQ(decode(coded.stream, out), "");
        EXPECT_EQ(out, coded.reconstruction);
        for (double v : out) ASSERT_TRUE(std::isfinite(v));
      }
      values[0] = std::nextafter(limit, 2 * limit);
      EXPECT_FALSE(makeEncodeCall(s, call, fault));
    }
  }
  // A step beyond the largest is refused; the largest is taken.
  std::vector<double> values(64, 1.0);
  for (const double step : {2 * kLargestStep, std::nan(""), 0.0, 1e308}) {
    EncodeSettings s = defaults(values, 8, 8, 1, &step);
    EncodeCall call;
    EncodeFault fault;
    EXPECT_FALSE(makeEncodeCall(s, call, fault));
    EXPECT_EQ(fault.kind, EncodeFault::Kind::kStep) << step;
  }
}

}  // namespace
}  // namespace brivel::codec
