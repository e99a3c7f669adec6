// SPDX-License-Identifier: BSD-3-Clause
// brivel._core's grouped denoiser.
#include <pybind11/stl.h>

#include <vector>

#include "core/groups/group_defaults.hpp"
#include "core/groups/group_options.hpp"
#include "core/groups/grouped.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {
namespace {

// Gives Python the core's grouped denoiser: its settings classes, its methods' defaults and the
// calls that run it. A caller fills a GroupOptions, by hand or through group_defaults, and passes
// it with an image. denoiseGroups turns both into GroupSettings, which makeGroupCall either makes
// into a checked GroupCall or refuses with a GroupFault that groupFaultText words for a
// ValueError. Workspace and output are allocated only after that check, and the kernels run last,
// without the GIL. group_halo takes the same path over a blank picture, so it refuses bad options
// with the same messages.
std::string groupFaultText(const brivel::GroupFault& fault, std::size_t channels) {
  using Kind = brivel::GroupFault::Kind;
  const char* const stage = fault.stage == 0 ? "hard" : "wiener";
  switch (fault.kind) {
    case Kind::kChannels:
      return "image must be (H, W) or (H, W, 3)";
    case Kind::kSigma:
      return "sigma must be a finite number >= 0";
    case Kind::kStages:
      return "stages must be 1 or 2";
    case Kind::kSharedGroups:
      return "shared groups need an (H, W, 3) image";
    case Kind::kPatch:
      return text(
          "the %s stage's patch must be a whole number from 1 to %zu that its kinds "
          "take",
          stage, brivel::kMaxGroupPatch);
    case Kind::kStep:
      return text("the %s stage's step must be a whole number from 1 to its patch", stage);
    case Kind::kSearch:
      return text("the %s stage's search must be a whole number from 0 to %zu", stage,
                  brivel::kMaxGroupSearch);
    case Kind::kGroupMax:
      return text("the %s stage's group_max must be a power of two from 1 to %zu", stage,
                  brivel::kMaxGroupSize);
    case Kind::kMatch:
      return text("the %s stage's match must be a finite number >= 0", stage);
    case Kind::kKinds:
      return text("the %s stage's kinds must be transforms that group", stage);
    case Kind::kDirections:
      return text("the %s stage's directions must be a whole number from 0 to %zu", stage,
                  brivel::kMaxGroupDirections);
    case Kind::kNoCandidate:
      return text("the %s stage needs a kind or directions", stage);
    case Kind::kAcross:
      return text("the %s stage's across must be 'haar' or 'hadamard'", stage);
    case Kind::kThreshold:
      return text("the %s stage's threshold must be a finite number >= 0", stage);
    case Kind::kKaiser:
      return text("the %s stage's kaiser must be a finite number >= 0", stage);
    case Kind::kSmall:
      return text("the image is smaller than the %s stage's patch", stage);
    case Kind::kRegion:
      return "the part lies outside the whole picture or holds too little around what is asked";
    case Kind::kNotFinite:
    case Kind::kTooLarge: {
      // The message has as many indices as the picture has meaningful axes: a one-channel picture
      // is named by row and column alone, since its plane would tell the user nothing.
      const std::string place =
          channels == 1 ? text("image[%zu, %zu]", fault.row, fault.column)
                        : text("image[%zu, %zu, %zu]", fault.row, fault.column, fault.plane);
      return fault.kind == Kind::kNotFinite ? place + " is not finite"
                                            : place + text(" is beyond %.4g in size", fault.bound);
    }
    case Kind::kNone:
      break;
  }
  // Reached for kNone, and for a kind added to the core without a case above, so the caller still
  // gets a message.
  return "the grouped denoiser's settings are not valid";
}

// image: (H, W) or (H, W, C), C-ordered; part: empty, or the whole picture's height and
// width, the image's top and left in it, and the rows and columns asked for (top, left,
// height, width, in the image).
RealArray denoiseGroups(const RealArray& image, const brivel::GroupOptions& options,
                        std::size_t threads, const std::vector<std::size_t>& part) {
  // Checked here because the core is given sizes, not axes, and shape(1) and shape(2) are read
  // below.
  if (image.ndim() != 2 && image.ndim() != 3) {
    throw py::value_error("image must be (H, W) or (H, W, 3)");
  }
  // Only the length is checked, so that part[7] exists; makeGroupCall judges whether the region
  // fits and answers kRegion.
  if (!part.empty() && part.size() != 8) {
    throw py::value_error("part must be eight sizes");
  }
  brivel::GroupSettings settings;
  settings.picture = image.data();
  settings.height = static_cast<std::size_t>(image.shape(0));
  settings.width = static_cast<std::size_t>(image.shape(1));
  settings.channels = image.ndim() == 3 ? static_cast<std::size_t>(image.shape(2)) : 1;
  // Strides count values, not bytes. For a (3, 5, 3) image, row is 15 and column is 3, so plane 1
  // of pixel [2, 4] is at 2 * 15 + 4 * 3 + 1 = 43.
  settings.row = settings.width * settings.channels;
  settings.column = settings.channels;
  settings.channel = 1;
  settings.options = options;
  // With part {100, 80, 20, 0, 8, 0, 16, 80}, the image starts at row 20 of a 100-by-80 picture,
  // and the 16 rows asked for start at its row 8, which is row 28 of the whole.
  if (!part.empty()) {
    settings.wholeHeight = part[0];
    settings.wholeWidth = part[1];
    settings.top = part[2];
    settings.left = part[3];
    settings.outTop = part[4];
    settings.outLeft = part[5];
    settings.outHeight = part[6];
    settings.outWidth = part[7];
  }
  brivel::GroupCall call;
  brivel::GroupFault fault;
  if (!brivel::makeGroupCall(settings, call, fault)) {
    throw py::value_error(groupFaultText(fault, settings.channels));
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::GroupWorkspace workspace;
  // A failed allocation becomes Python's MemoryError, raised while the GIL is still held and
  // before any work starts.
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // Sizes come from the call, not the image, because a part's result may be smaller than the image
  // it is read from.
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(call.outHeight),
                                 static_cast<py::ssize_t>(call.outWidth)};
  // The result keeps the input's number of axes.
  if (image.ndim() == 3) {
    shape.push_back(static_cast<py::ssize_t>(call.channels));
  }
  RealArray out(shape);
  brivel::GroupOutput output;
  output.values = out.mutable_data();
  // The output is packed by its own width; the input's row stride would be wrong for a narrower
  // part.
  output.row = call.outWidth * call.channels;
  output.column = call.channels;
  output.channel = 1;
  // The work uses raw pointers only; image and out hold their arrays alive until it returns.
  withoutGil([&] { brivel::denoiseGroups(call, output, workspace, execution); });
  return out;
}

}  // namespace

void defineGroups(py::module_& module) {
  using Stage = brivel::GroupStageOptions;
  py::class_<Stage>(module, "GroupStageOptions", "One stage of the grouped denoiser.")
      .def(py::init<>())
      .def_readwrite("patch", &Stage::patch)
      .def_readwrite("step", &Stage::step)
      .def_readwrite("search", &Stage::search)
      .def_readwrite("group_max", &Stage::groupMax)
      .def_readwrite("match", &Stage::match)
      .def_readwrite("kinds", &Stage::kinds)
      .def_readwrite("directions", &Stage::directions)
      .def_readwrite("across", &Stage::across)
      .def_readwrite("threshold", &Stage::threshold)
      .def_readwrite("kaiser", &Stage::kaiser)
      .def_readwrite("combine", &Stage::combine);
  using Options = brivel::GroupOptions;
  // hard and wiener are read as references into the options, so setting options.hard.patch from
  // Python changes the options themselves.
  py::class_<Options>(module, "GroupOptions", "The grouped denoiser's two stages.")
      .def(py::init<>())
      .def_readwrite("sigma", &Options::sigma)
      .def_readwrite("stages", &Options::stages)
      .def_readwrite("shared_groups", &Options::sharedGroups)
      .def_readwrite("hard", &Options::hard)
      .def_readwrite("wiener", &Options::wiener);
  // The kinds a stage may transform its patches by, each by its bit (2^(place in the table)).
  py::dict kinds;
  // Kinds that cannot group are left out. Each bit is distinct, so the kinds at places 1 and 3
  // together are 2 + 8 = 10.
  for (const brivel::BlockKindEntry& entry : brivel::kBlockKinds) {
    if (entry.groups) {
      kinds[entry.name] = static_cast<int>(brivel::group_default::kindBit(entry.kind));
    }
  }
  module.attr("GROUP_KINDS") = kinds;
  py::dict methods;
  methods["groups"] = static_cast<int>(brivel::group_default::kGroups);
  methods["bm3d"] = static_cast<int>(brivel::group_default::kBm3d);
  module.attr("GROUP_METHODS") = methods;
  module.attr("GROUP_HIGH_SIGMA") = brivel::group_default::kHighSigma;
  module.def(
      "group_defaults",
      [](double method, double sigma) {
        Options options;
        if (!brivel::group_default::stagesFor(method, sigma, options)) {
          throw py::value_error("method is not one of the grouped denoiser's");
        }
        // Stored as given, after the stages are filled in; makeGroupCall checks it when the
        // options are used.
        options.sigma = sigma;
        return options;
      },
      py::arg("method"), py::arg("sigma"), "A method's two stages at a noise level.");
  module.def("denoise_groups", &denoiseGroups, py::arg("image").noconvert(), py::arg("options"),
             py::kw_only(), py::arg("threads"), py::arg("part") = std::vector<std::size_t>{},
             "The image denoised by groups of similar patches in two stages.");
  module.def(
      "group_halo",
      [](const Options& options) {
        brivel::GroupSettings settings;
        settings.options = options;
        // The probe picture has one plane, and shared groups would be refused for it.
        settings.options.sharedGroups = false;
        // A picture of the largest patch, so that any valid stages take it.
        const std::vector<double> zeros(brivel::kMaxGroupPatch * brivel::kMaxGroupPatch, 0.0);
        settings.picture = zeros.data();
        settings.height = settings.width = settings.row = brivel::kMaxGroupPatch;
        brivel::GroupCall call;
        brivel::GroupFault fault;
        if (!brivel::makeGroupCall(settings, call, fault)) {
          throw py::value_error(groupFaultText(fault, 1));
        }
        return brivel::groupHalo(call);
      },
      py::arg("options"), "The pixels around a part that its result depends on.");
}

}  // namespace brivel::python
