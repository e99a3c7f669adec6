// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Pick_Dir on the substitute host.
#include <cmath>

#include "fuzz/module_fuzz.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const testhost::Array out = brivel::fuzz::fuzzModule(
      Pick_Dir_mexFunction, brivel::fuzz::decodeCall(data, size, -1, 1), true);
  if (out) {
    // Every result is a column number 1 .. max(D, 1).
    for (double d : testhost::realPart(out.get())) {
      if (!(d >= 1.0) || d != std::floor(d)) std::abort();
    }
  }
  return 0;
}
