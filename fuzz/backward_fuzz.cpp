// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Backward_Complex on the substitute host; what it returns, the
// other transform must turn back into its input.
#include <utility>

#include "fuzz/module_fuzz.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const brivel::fuzz::FuzzCall call = brivel::fuzz::decodeCall(data, size, 1, 2);
  testhost::Array out = brivel::fuzz::fuzzModule(Brivel_Backward_Complex_mexFunction, call);
  if (out) {
    brivel::fuzz::checkRoundTrip(Brivel_Forward_Complex_mexFunction, call,
                                 std::move(out));  // the other transform undoes it
  }
  return 0;
}
