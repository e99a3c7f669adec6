// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Decode_Stream on the substitute host, on any bytes. The first byte
// picks how the rest reaches the decoder: as they are (0), or made to pass the format's
// first checks (odd values: the magic and a version, 1 or 2 by the byte's second bit,
// written over the first five bytes and the checksum made right), so that the fuzzer gets
// past the checksum into the header's fields and the slices' contents. A call ends with the
// module's error, or with a picture of the header's size and class; never a crash, a hang
// or a read outside the stream.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/coder/checksum.hpp"
#include "modules.hpp"
#include "testhost.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::vector<std::uint8_t> stream(data + 1, data + size);
  if ((data[0] & 1u) != 0 && stream.size() >= 9) {
    const std::uint8_t version = (data[0] & 2u) != 0 ? 2 : 1;
    const std::uint8_t head[5] = {'B', 'R', 'V', 'L', version};
    for (int i = 0; i < 5; ++i) {
      stream[static_cast<std::size_t>(i)] = head[i];
    }
    const std::uint32_t crc = brivel::crc32(stream.data() + 9, stream.size() - 9);
    for (int i = 0; i < 4; ++i) {
      stream[static_cast<std::size_t>(5 + i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
  }
  const std::size_t count = stream.size();
  const testhost::Array bytes = testhost::makeBytes({count, 1}, std::move(stream));
  // At most a million values, so that a stream that asks for more is refused, not allocated.
  const testhost::Array limit = testhost::makeScalar(1048576.0);
  const std::ptrdiff_t live = testhost::liveArrays();
  try {
    const std::vector<testhost::Array> out =
        testhost::call(Brivel_Decode_Stream_mexFunction, 1, {bytes.get(), limit.get()});
    const mxArray* picture = out[0].get();
    if (picture == nullptr || mxGetM(picture) == 0) {
      std::abort();  // success without a picture
    }
  } catch (const testhost::HostError&) {
    if (testhost::liveArrays() != live) {
      std::abort();  // an error left an array behind
    }
  }
  return 0;
}
