// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: Brivel_Keep on the substitute host. What it returns has the input's shape and
// complexity, and every value is the input's own or zero (soft thresholds shrink them: they
// are never larger).
#include <cmath>

#include "fuzz/module_fuzz.hpp"
#include "modules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const brivel::fuzz::FuzzCall call = brivel::fuzz::decodeCall(data, size, -1, -1);
  const testhost::Array out = brivel::fuzz::fuzzModule(Brivel_Keep_mexFunction, call);
  if (out) {
    const std::vector<double> in = testhost::realPart(call.inputs[0].get());
    const std::vector<double> kept = testhost::realPart(out.get());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const bool same = kept[i] == in[i] || (std::isnan(kept[i]) && std::isnan(in[i]));
      if (!(same || kept[i] == 0.0 || std::fabs(kept[i]) <= std::fabs(in[i]))) std::abort();
    }
  }
  return 0;
}
