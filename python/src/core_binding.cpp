// SPDX-License-Identifier: BSD-3-Clause
// brivel._core: the core's calls on NumPy arrays laid out as the modules see them (the calls
// on patches in transforms.cpp, on pictures in pictures.cpp, what they share in binding.hpp).
//
// The package's functions (brivel/_transforms.py) convert the user's arguments and check them
// with messages that name the argument. This layer converts nothing: an array argument must
// already be a C-ordered array of the dtype below, or the call raises TypeError. It checks
// each call again with the core's own contracts, so that nothing reaches the kernels that
// they cannot take, allocates every scratch vector and the output, and only then runs the
// work, without the GIL. An (N, M) C-ordered array of patches is the modules' M-by-N matrix;
// a (D, M) table of one-based pixel numbers is their M-by-D table. Complex data is split into
// a real and an imaginary plane inside the call (the core works on planes), and the result's
// planes joined into one complex array.
#include "core/denoise/denoise_settings.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {

unsigned long mainThreadIdent = 0;
thread_local std::uintptr_t lastInputAddress = 0;

}  // namespace brivel::python

using namespace brivel::python;  // NOLINT(google-build-using-namespace): the module's own

PYBIND11_MODULE(_core, module) {
  mainThreadIdent =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  // The rule codes and the denoising defaults, as the core names them, for the package to
  // read instead of writing its own.
  py::dict codes;
  codes["k"] = static_cast<int>(brivel::rule_code::kLargestPerPatch);
  codes["budget"] = static_cast<int>(brivel::rule_code::kLargestOverall);
  codes["hard"] = static_cast<int>(brivel::rule_code::kHardThreshold);
  codes["soft"] = static_cast<int>(brivel::rule_code::kSoftThreshold);
  codes["wiener"] = static_cast<int>(brivel::rule_code::kWiener);
  codes["two_stages"] = static_cast<int>(brivel::rule_code::kTwoStages);
  module.attr("RULE_CODES") = codes;
  module.attr("DENOISE_THRESHOLD") = brivel::denoise_default::kThreshold;
  module.attr("TWO_STAGE_THRESHOLD") = brivel::denoise_default::kTwoStageThreshold;
  module.attr("DCT_FIRST_STAGE_THRESHOLD") = brivel::denoise_default::kDctFirstStageThreshold;
  namespace given = brivel::denoise_default;
  py::dict defaults;
  defaults["n"] = static_cast<int>(given::kPatch);
  defaults["step"] = static_cast<int>(given::kStep);
  defaults["directions"] = static_cast<int>(given::kDirections);
  defaults["k"] = static_cast<int>(given::kKept);
  defaults["exempt"] = static_cast<int>(given::kExempt);
  defaults["stages"] = static_cast<int>(given::kStages);
  module.attr("DENOISE_DEFAULTS") = defaults;
  py::dict choices;
  choices["energy"] = static_cast<int>(brivel::denoise_choice::kPickDir);
  choices["least-error"] = static_cast<int>(brivel::denoise_choice::kLeastError);
  module.attr("DENOISE_CHOICES") = choices;
  module.doc() =
      "The compiled core of brivel. Call the functions of the brivel package instead: they "
      "convert and check their arguments.";
  defineChoices(module);
  defineCodec(module);
  defineTransforms(module);
  definePictures(module);
  defineGroups(module);
  module.def(
      "_last_input_address", [] { return lastInputAddress; },
      "Address of the data the core read in this thread's last call (for tests).");
}
