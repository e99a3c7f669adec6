// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Forward_Complex on the substitute host.
#include "fuzz/module_fuzz.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brivel::fuzz::fuzzModule(Brivel_Forward_Complex_mexFunction, data, size, 1, 2, false);
  return 0;
}
