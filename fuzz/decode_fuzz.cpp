// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Decode_Stream on the substitute host, on any bytes. The first byte
// picks how the rest reaches the decoder: as they are (0), or made to pass the format's
// first checks (odd values: the magic and a version, 1, 2 or 3 by the byte's next two bits,
// written over the first five bytes and the checksum made right), so that the fuzzer gets
// past the checksum into the header's fields and the slices' contents. A call ends with the
// module's error, or with a picture of the header's size and class whose every value is
// finite and inside the stream's clip range; never a crash, a hang or a read outside the
// stream; and the scratch it held stays within a small multiple of the picture it would give.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/codec/codec_contract.hpp"
#include "core/memory/scratch.hpp"
#include "modules.hpp"
#include "testhost.hpp"

namespace {

// Scratch beyond twice the picture: one worker's models, blocks and transforms at their
// largest (64-by-64 blocks, three channels at once).
constexpr std::size_t kAllowance = std::size_t{12} << 20;
constexpr double kLimit = 1048576.0;  // at most a million values

void checkPicture(const mxArray* picture, const brivel::codec::StreamHeader& header) {
  const std::size_t count = header.height * header.width * header.channels;
  if (picture == nullptr) {
    std::abort();  // success without a picture
  }
  std::size_t elements = 1;
  for (const std::size_t extent : testhost::shapeOf(picture)) elements *= extent;
  if (mxGetM(picture) != header.height || elements != count) {
    std::abort();  // not the header's picture
  }
  if (testhost::isUint8(picture) != (header.samples == brivel::codec::Samples::kBytes)) {
    std::abort();
  }
  if (testhost::isUint8(picture)) {
    return;
  }
  for (const double v : testhost::realPart(picture)) {
    if (!std::isfinite(v) || (header.clip && !(v >= header.clipLow && v <= header.clipHigh))) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::vector<std::uint8_t> stream(data + 1, data + size);
  if ((data[0] & 1u) != 0 && stream.size() >= brivel::codec::kFixedHeaderBytes) {
    const auto version = static_cast<std::uint8_t>(1 + (data[0] >> 1) % 3);
    const std::uint8_t head[5] = {'B', 'R', 'V', 'L', version};
    for (int i = 0; i < 5; ++i) {
      stream[static_cast<std::size_t>(i)] = head[i];
    }
    const std::uint32_t crc = brivel::codec::streamChecksum(stream.data(), stream.size());
    for (int i = 0; i < 4; ++i) {
      stream[static_cast<std::size_t>(5 + i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
  }
  brivel::codec::DecodeCall call;
  brivel::codec::FormatFault fault;
  const bool parses =
      brivel::codec::makeDecodeCall(stream.data(), stream.size(), kLimit, call, fault);
  const std::size_t values = call.header.height * call.header.width * call.header.channels;
  const std::size_t outputBytes =
      parses ? values * (call.header.samples == brivel::codec::Samples::kBytes ? 1 : 8) : 0;
  const std::size_t count = stream.size();
  const testhost::Array bytes = testhost::makeBytes({count, 1}, std::move(stream));
  // So that a stream that asks for more is refused, not allocated.
  const testhost::Array limit = testhost::makeScalar(kLimit);
  const std::ptrdiff_t live = testhost::liveArrays();
  const std::size_t held = brivel::scratchBytesHeld();
  brivel::resetPeakScratchBytes();
  try {
    const std::vector<testhost::Array> out =
        testhost::call(Brivel_Decode_Stream_mexFunction, 1, {bytes.get(), limit.get()});
    if (!parses) {
      std::abort();  // a picture from a stream the header's checks refuse
    }
    checkPicture(out[0].get(), call.header);
  } catch (const testhost::HostError&) {
    if (testhost::liveArrays() != live) {
      std::abort();  // an error left an array behind
    }
  }
  if (brivel::peakScratchBytes() - held > 2 * outputBytes + kAllowance) {
    std::abort();  // more working memory than the picture accounts for
  }
  return 0;
}
