// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Paste on the substitute host: any call ends with the module's error or
// with a picture of the size asked for.
#include "fuzz/module_fuzz.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const brivel::fuzz::FuzzCall call = brivel::fuzz::decodeCall(data, size, -1, -1);
  const testhost::Array out = brivel::fuzz::runCall(Brivel_Paste_mexFunction, call);
  if (out &&
      (static_cast<double>(mxGetM(out.get())) != testhost::realPart(call.inputs[1].get())[0] ||
       static_cast<double>(mxGetN(out.get())) != testhost::realPart(call.inputs[2].get())[0])) {
    std::abort();
  }
  return 0;
}
