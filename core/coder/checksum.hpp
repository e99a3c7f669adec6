// SPDX-License-Identifier: BSD-3-Clause
// CRC-32 (the polynomial of zlib, PNG and gzip, reflected, 0xEDB88320), which a stream carries
// over everything after it, so that a damaged stream is found before it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brivel {

// The CRC-32 of `count` bytes continued from `crc` (0 to start).
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

}  // namespace brivel
