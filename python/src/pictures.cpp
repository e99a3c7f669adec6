// SPDX-License-Identifier: BSD-3-Clause
// brivel._core's calls on pictures: cutting and pasting patches, and the fused denoiser.
#include <cstdio>

#include "core/denoise/denoise.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/denoise/denoise_settings.hpp"
#include "core/grid/grid.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {
namespace {

// Patches of a C-ordered (H, W) image: the core's column-major W-by-H picture, so its
// patches come row of positions by row of positions, their pixels row-major, and a patch
// of `height` rows by `width` columns (NumPy's) is the core's `width`-by-`height` one.
brivel::PatchGrid imageGrid(std::size_t height, std::size_t width,
                            const brivel::PatchShape& shape) {
  brivel::PatchGrid grid;
  const brivel::PatchShape transposed{shape.width, shape.height, shape.stepAcross, shape.stepDown};
  if (!brivel::makeGrid(width, height, transposed, grid)) {
    throw py::value_error(
        "the image is smaller than a patch, or a step is not from 1 to the patch's side");
  }
  return grid;
}

RealArray cut(const RealArray& image, const brivel::PatchShape& shape, std::size_t threads) {
  if (image.ndim() != 2) {
    throw py::value_error("image must be 2-D");
  }
  const brivel::PatchGrid grid = imageGrid(static_cast<std::size_t>(image.shape(0)),
                                           static_cast<std::size_t>(image.shape(1)), shape);
  const brivel::Execution execution = executionFor(threads);
  RealArray out = newOutput<RealArray>(grid.count(), grid.patchValues());
  double* const patches = out.mutable_data();
  const double* const picture = image.data();
  withoutGil([&] {
    brivel::cutAllPatches(picture, grid, patches,
                          brivel::gridWorkers(execution, grid.count() * grid.patchValues()));
  });
  return out;
}

// weights: None, or one positive finite weight a patch (checked by the package).
RealArray paste(const RealArray& patches, const brivel::PatchShape& shape, std::size_t height,
                std::size_t width, const py::object& weights, std::size_t threads) {
  const brivel::PatchGrid grid = imageGrid(height, width, shape);
  if (patches.ndim() != 2 || static_cast<std::size_t>(patches.shape(0)) != grid.count() ||
      static_cast<std::size_t>(patches.shape(1)) != grid.patchValues()) {
    throw py::value_error("patches do not fit the image's grid");
  }
  RealArray weightArray;
  const double* weightValues = nullptr;
  if (!weights.is_none()) {
    weightArray = optionalRealArray(weights, "weights");
    if (weightArray.ndim() != 1 || static_cast<std::size_t>(weightArray.shape(0)) != grid.count()) {
      throw py::value_error("weights must be one a patch");
    }
    weightValues = weightArray.data();
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::ScratchArray<std::size_t> coverage;
  brivel::ScratchArray<double> totals;
  if (!coverage.allocate(brivel::pasteScratchSize(grid)) ||
      (weightValues != nullptr && !totals.allocate(brivel::totalsValues(height * width)))) {
    throw std::bad_alloc();
  }
  RealArray out = newOutput<RealArray>(height, width);
  double* const picture = out.mutable_data();
  const double* const values = patches.data();
  // Every pixel takes its patches by their left edge, then their top edge, as the modules'
  // pasting does: on the transposed picture the core sees, rows of positions first.
  withoutGil([&] {
    brivel::pasteWeightedPatches(values, weightValues, grid, coverage.data(), totals.data(),
                                 picture,
                                 brivel::gridWorkers(execution, grid.count() * grid.patchValues()),
                                 brivel::PasteOrder::kRowsFirst);
  });
  return out;
}

// Passes the core's progress reports to a Python callable (done, total), the GIL taken for
// the call. The first exception the callable raises (KeyboardInterrupt included) stops the
// call at once and is raised once the core has returned.
struct ProgressRelay {
  py::object callback;
  CallStop* stop;

  static void report(void* context, std::size_t done, std::size_t total) {
    auto* relay = static_cast<ProgressRelay*>(context);
    if (relay->stop->failed()) {
      return;
    }
    const py::gil_scoped_acquire gil;
    try {
      relay->callback(done, total);
    } catch (const py::error_already_set&) {
      relay->stop->fail(std::current_exception());
    }
  }
};

// A denoising fault in Python's words: the package's parameter names, positions 0-based as
// [row, column], the table's entries as the package's (D, h * w) row-major indices.
std::string denoiseFaultText(const brivel::DenoiseFault& fault,
                             const brivel::DenoiseSettings& settings) {
  using Kind = brivel::DenoiseFault::Kind;

  const char* const picture = fault.inGuide ? "guide" : "image";
  const std::size_t h = settings.options.patch.height;
  const std::size_t w = settings.options.patch.width;
  switch (fault.kind) {
    case Kind::kRule:
      return text("rule %g is not one the denoiser takes", settings.options.rule);
    case Kind::kValueNaN:
      return "the threshold or sigma is NaN";
    case Kind::kPatchValues:
      return tableRowsText(settings.M, h * w);
    case Kind::kSmallerThanPatch:
      return text("the image (%zu-by-%zu) is smaller than a patch (%zu-by-%zu)", settings.height,
                  settings.width, h, w);
    case Kind::kWienerWithoutGuide:
      return "rule 'wiener' needs a guide";
    case Kind::kTwoStagesWithGuide:
      return "two stages make their own guide";
    case Kind::kGuideShape:
      return text("guide must have the image's shape (%zu, %zu)", settings.height, settings.width);
    case Kind::kPictureNotFinite:
      return text("%s holds a NaN or an infinite value at [%zu, %zu]", picture, fault.row,
                  fault.column);
    case Kind::kPictureTooLarge:
      return text(
          "%s holds a value too large to transform at [%zu, %zu]: with %zu-by-%zu patches%s "
          "every value must be at most %.4g in size",
          picture, fault.row, fault.column, h, w, fault.twoStages ? " in two stages" : "",
          fault.bound);
    case Kind::kTableEntry:
      return tableEntryText(fault.column, fault.row, settings.M);
    case Kind::kTableNotPermutation:
      return text("row %zu of the table is not a permutation of the pixels", fault.column);
    case Kind::kNegativeValue:
      return "the kept count or threshold must not be negative";
    case Kind::kNegativeSigma:
      return "sigma must not be negative";
    case Kind::kNegativeExempt:
      return "exempt must not be negative";
    case Kind::kCandidates:
      return fault.firstStage ? "first_stage must be 'directions' or 'dct'"
                              : "candidates must be 'directions', 'directions+dct' or 'dct'";
    case Kind::kChoice:
      return "choice must be 'energy' or 'least-error'";
    case Kind::kChoiceWithoutWiener:
      return "choice 'least-error' needs Wiener shrinkage (rule 'wiener' or two stages)";
    case Kind::kDctWithoutLeastError:
      return "candidates 'directions+dct' need choice 'least-error'";
    case Kind::kWeighting:  // typed here: the module's alone
    case Kind::kProgress:
    case Kind::kNone:
      break;
  }
  return "the call's settings are not ones the denoiser takes";
}

// denoise: the package has checked everything; the core's contract checks it again. The
// image is C-ordered (H, W), which the core reads and writes as it is stored (row by row),
// pasting in the modules' order: the options' patch is h down, w across, the table the
// modules' one. guide: None or an image of the image's shape, laid out as it is; progress:
// None or a callable of (done, total); directions: None or a writeable (count,) float64
// array that takes the directions the (last) stage picked, one-based, in the core's patch
// order.
RealArray denoise(const RealArray& image, const RealArray& table,
                  const brivel::DenoiseOptions& options, const py::object& guide,
                  const py::object& progress, const py::object& directions, std::size_t threads) {
  if (image.ndim() != 2 || table.ndim() != 2) {
    throw py::value_error("image and table must be 2-D");
  }
  brivel::DenoiseSettings settings;
  settings.picture = image.data();
  settings.height = static_cast<std::size_t>(image.shape(0));
  settings.width = static_cast<std::size_t>(image.shape(1));
  settings.rowMajor = true;
  RealArray guideArray;
  if (!guide.is_none()) {
    guideArray = optionalRealArray(guide, "guide");
    if (guideArray.ndim() != 2) {
      throw py::value_error("the guide must be 2-D");
    }
    settings.guide = guideArray.data();
    settings.guideHeight = static_cast<std::size_t>(guideArray.shape(0));
    settings.guideWidth = static_cast<std::size_t>(guideArray.shape(1));
  }
  settings.table = table.data();
  settings.M = static_cast<std::size_t>(table.shape(1));
  settings.D = static_cast<std::size_t>(table.shape(0));
  settings.options = options;
  settings.options.progress = false;  // Python's progress is the callable's
  brivel::DenoiseCall call;
  brivel::DenoiseFault fault;
  if (!brivel::makeDenoiseCall(settings, call, fault)) {
    throw py::value_error(denoiseFaultText(fault, settings));
  }
  if (!directions.is_none()) {
    RealArray picked = optionalRealArray(directions, "directions");
    if (picked.ndim() != 1 || static_cast<std::size_t>(picked.shape(0)) != call.grid.count() ||
        !picked.writeable()) {
      throw py::value_error("directions must be a writeable array of one value a patch");
    }
    call.directions = picked.mutable_data();
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::DenoiseWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  RealArray out = newOutput<RealArray>(static_cast<std::size_t>(image.shape(0)),
                                       static_cast<std::size_t>(image.shape(1)));
  double* const result = out.mutable_data();
  CallStop stop;
  ProgressRelay relay{progress, &stop};
  if (!progress.is_none()) {
    call.progress = &ProgressRelay::report;
    call.progressContext = &relay;
  }
  withoutGil(stop, [&] { brivel::denoisePicture(call, result, workspace, execution); });
  return out;
}

}  // namespace

void definePictures(py::module_& module) {
  // The denoiser's candidates by the names the package takes, and the module's codes.
  py::dict candidates;
  char name[64];
  for (std::size_t code = 0; brivel::denoiseCandidatesName(code, name, sizeof name) != nullptr;
       ++code) {
    candidates[name] = static_cast<int>(code);
  }
  module.attr("DENOISE_CANDIDATES") = candidates;
  py::class_<brivel::PatchShape>(module, "PatchShape",
                                 "A patch's rows and columns, and the steps between patches.")
      .def(py::init<std::size_t, std::size_t, std::size_t, std::size_t>(), py::arg("height"),
           py::arg("width"), py::arg("step_down"), py::arg("step_across"))
      .def_readwrite("height", &brivel::PatchShape::height)
      .def_readwrite("width", &brivel::PatchShape::width)
      .def_readwrite("step_down", &brivel::PatchShape::stepDown)
      .def_readwrite("step_across", &brivel::PatchShape::stepAcross);
  py::class_<brivel::DenoiseOptions>(
      module, "DenoiseOptions",
      "What a denoising call does: the module's codes, Pick_Dir's count and level as it reads "
      "them.")
      .def(py::init<>())
      .def_readwrite("patch", &brivel::DenoiseOptions::patch)
      .def_readwrite("k", &brivel::DenoiseOptions::k)
      .def_readwrite("level", &brivel::DenoiseOptions::level)
      .def_readwrite("rule", &brivel::DenoiseOptions::rule)
      .def_readwrite("threshold", &brivel::DenoiseOptions::threshold)
      .def_readwrite("sigma", &brivel::DenoiseOptions::sigma)
      .def_readwrite("exempt", &brivel::DenoiseOptions::exempt)
      .def_readwrite("weighted", &brivel::DenoiseOptions::weighted)
      .def_readwrite("candidates", &brivel::DenoiseOptions::candidates)
      .def_readwrite("first_candidates", &brivel::DenoiseOptions::firstCandidates)
      .def_readwrite("choice", &brivel::DenoiseOptions::choice);
  module.def("cut", &cut, py::arg("image").noconvert(), py::arg("shape"), py::kw_only(),
             py::arg("threads"),
             "The (count, height * width) patches of a C-ordered (H, W) image.");
  module.def("paste", &paste, py::arg("patches").noconvert(), py::arg("shape"), py::arg("height"),
             py::arg("width"), py::kw_only(), py::arg("weights") = py::none(), py::arg("threads"),
             "The (height, width) image the patches cover, each pixel their mean.");
  module.def("denoise", &denoise, py::arg("image").noconvert(), py::arg("table").noconvert(),
             py::arg("options"), py::kw_only(), py::arg("guide") = py::none(),
             py::arg("progress") = py::none(), py::arg("directions") = py::none(),
             py::arg("threads"),
             "The image from its overlapping patches, each transformed along its direction, "
             "kept or thresholded, transformed back and pasted back by averaging.");
}

}  // namespace brivel::python
