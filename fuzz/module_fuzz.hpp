// SPDX-License-Identifier: BSD-3-Clause
// The body shared by the module fuzz targets: decode a call, run it, check the output's shape.
#pragma once

#include <cstdlib>

#include "fuzz/fuzz_input.hpp"

namespace brivel::fuzz {

// Returns the successful call's output (null after an error) after checking that an M-by-N
// (or 1-by-N) matrix came back.
inline testhost::Array fuzzModule(testhost::Entry entry, const std::uint8_t* data, std::size_t size,
                                  int geometrySlot, int tableSlot, bool directionRow) {
  Bytes in(data, size);
  const FuzzCall call = makeCall(in, geometrySlot, tableSlot);
  const std::ptrdiff_t live = testhost::liveArrays();
  testhost::Array out = runCall(entry, call);
  if (!out) {
    if (testhost::liveArrays() != live) std::abort();  // an error left an array behind
    return out;
  }
  const mxArray* first = call.inputs[0].get();
  const std::size_t rows = directionRow ? 1 : mxGetM(first);
  if (mxGetM(out.get()) != rows || mxGetN(out.get()) != mxGetN(first)) std::abort();
  if (!directionRow && mxIsComplex(out.get()) != mxIsComplex(first)) std::abort();
  return out;
}

}  // namespace brivel::fuzz
