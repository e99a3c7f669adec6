// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Denoise_Picture on the substitute host, with a picture, a direction table,
// scalars or pairs (steps, two stages' value, a patch size, two stages' candidates), a guide
// picture, a weighting and a choice (any of them bent out of shape): any call ends with the
// module's error or with a picture of the input's size.
#include "fuzz/fuzz_input.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brivel::fuzz::Bytes in(data, size);
  brivel::fuzz::FuzzCall call;
  const std::size_t n = 1 + in.below(4);
  const std::size_t height = in.below(20);
  const std::size_t width = in.below(20);
  call.M = n * n;
  call.D = in.below(4);
  call.nOutputs = in.chance(95) ? 1 : static_cast<int>(in.below(3));
  const std::size_t nInputs = in.chance(70) ? 8 : in.below(15);
  for (std::size_t slot = 0; slot < nInputs; ++slot) {
    if (slot == 0 || slot == 9) {  // the picture and the guide
      call.inputs.push_back(brivel::fuzz::makeArgument(in, height, width, call.M, call.D, false));
    } else if (slot == 1) {
      call.inputs.push_back(brivel::fuzz::makeArgument(in, call.M, call.D, call.M, call.D, true));
    } else {
      const std::size_t count =
          (slot == 2 || slot == 6 || slot == 8 || slot == 12) && in.chance(40) ? 2 : 1;
      call.inputs.push_back(brivel::fuzz::makeArgument(in, 1, count, n, 4, false));
    }
  }
  // Two outputs at most: the picture and the directions picked.
  const testhost::Array out = brivel::fuzz::runCall(Brivel_Denoise_Picture_mexFunction, call, 2);
  if (out && (mxGetM(out.get()) != mxGetM(call.inputs[0].get()) ||
              mxGetN(out.get()) != mxGetN(call.inputs[0].get()))) {
    std::abort();
  }
  return 0;
}
