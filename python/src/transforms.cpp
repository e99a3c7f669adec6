// SPDX-License-Identifier: BSD-3-Clause
// brivel._core's calls on patches: the transforms and keeping, real and complex.
#include <string>

#include "core/haar/transform.hpp"
#include "core/keep/keep.hpp"
#include "core/keep/keep_contract.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {
namespace {

// Splits interleaved complex values into planes, or joins planes into them, over threads.
constexpr std::size_t kPlaneValuesPerWorker = std::size_t{1} << 18;

// Each value goes to the same index in both planes, so ranges that do not overlap share no element
// and need no lock. The values 1+2i and 3+4i give real = {1, 3} and imag = {2, 4}. The worker
// index that parallelFor passes is not needed and stays unnamed.
void splitPlanes(const std::complex<double>* values, std::size_t count, double* real, double* imag,
                 const brivel::Execution& execution) {
  const std::size_t workers = brivel::workersFor(execution.threads, count, kPlaneValuesPerWorker);
  brivel::parallelFor(count, workers, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      real[i] = values[i].real();
      imag[i] = values[i].imag();
    }
  });
}

// The inverse of splitPlanes: real {1, 3} and imag {2, 4} become 1+2i and 3+4i. Both planes must
// be fully written before this runs, as ComplexPlanes does not fill them beforehand.
void joinPlanes(const double* real, const double* imag, std::size_t count,
                std::complex<double>* values, const brivel::Execution& execution) {
  const std::size_t workers = brivel::workersFor(execution.threads, count, kPlaneValuesPerWorker);
  brivel::parallelFor(count, workers, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      values[i] = std::complex<double>(real[i], imag[i]);
    }
  });
}

// The planes of a complex call, input and output, real and imaginary. Not zero-filled: every
// value is written before it is read, and the writes come from all threads, so are the
// first touches of its pages.
class ComplexPlanes {
 public:
  // One block holds all four planes, so they are obtained or refused together. For count = 6 it is
  // 24 doubles and the planes start at 0, 6, 12 and 18. The product is checked because count * 4
  // can overflow where count itself did not. count_ changes only on success, so after a false
  // neither the accessors nor run may be used.
  bool allocate(std::size_t count) {
    std::size_t values = 0;
    if (!brivel::multiplySizes(count, 4, values)) {
      return false;
    }
    if (!values_.allocateUnfilled(values)) {
      return false;
    }
    count_ = count;
    return true;
  }
  // The accessors are const yet give writable pointers, which lets runOnPlanes hand the planes to
  // `work` by const reference and still have them filled. The memory belongs to values_, so no
  // pointer may be kept beyond this object.
  double* inRe() const { return values_.data(); }
  double* inIm() const { return values_.data() + count_; }
  double* outRe() const { return values_.data() + 2 * count_; }
  double* outIm() const { return values_.data() + 3 * count_; }

  // Splits `in` into the input planes, runs `work`, joins the output planes into `out`.
  template <typename Work>
  void run(const std::complex<double>* in, std::complex<double>* out,
           const brivel::Execution& execution, const Work& work) const {
    splitPlanes(in, count_, inRe(), inIm(), execution);
    // A stop seen here skips both `work` and the join, so `out` gets no values. run returns
    // nothing, so its caller cannot learn of the stop from it.
    if (brivel::callStopped()) {
      return;
    }
    work();
    // Asked again because a stop can come while `work` runs. The output planes may then be
    // unwritten in places, and joining them would copy indeterminate values into `out`.
    if (brivel::callStopped()) {
      return;
    }
    joinPlanes(outRe(), outIm(), count_, out, execution);
  }

 private:
  brivel::ScratchArray<double> values_;
  // Values in one plane, a quarter of what values_ holds; it is also the distance from one plane
  // to the next.
  std::size_t count_ = 0;
};

// A complex call on planes, once its other scratch is allocated: allocates the planes and
// the (N, M) output (or takes `given`), and runs `work(planes)` without the GIL between
// splitting the input into planes and joining the output planes.
template <typename Work>
ComplexArray runOnPlanes(const ComplexArray& data, std::size_t N, std::size_t M,
                         const py::object& given, const brivel::Execution& execution,
                         const Work& work) {
  // M * N is checked here and the factor of four in allocate, so neither product can wrap round
  // and give a block that is too short. Either failure becomes std::bad_alloc, which pybind11
  // raises as MemoryError. The planes come before the output, so a failure here leaves no new
  // array behind.
  std::size_t count = 0;
  ComplexPlanes planes;
  if (!brivel::multiplySizes(M, N, count) || !planes.allocate(count)) {
    throw std::bad_alloc();
  }
  ComplexArray out = outputFor<ComplexArray>(given, N, M);
  // The raw pointers are fetched while the GIL is still held, since these are calls on Python
  // objects and mutable_data throws for an array that is not writeable. What runs without the GIL
  // then works on plain memory only.
  std::complex<double>* const outValues = out.mutable_data();
  const std::complex<double>* const inValues = data.data();
  withoutGil([&] { planes.run(inValues, outValues, execution, [&] { work(planes); }); });
  return out;
}

// A template argument in defineTransform and a plain value from there on, so both transforms share
// the same checks, allocations and output handling.
enum class Direction { kForward, kBackward };

// outImag is null for real data. The workspace must already have been allocated for this call and
// execution, as transformReal and transformComplex do before they get here.
void runTransform(Direction direction, const brivel::TransformCall& call, double* outReal,
                  double* outImag, brivel::TransformWorkspace& workspace,
                  const brivel::Execution& execution) {
  if (direction == Direction::kForward) {
    brivel::forwardTransform(call, outReal, outImag, workspace, execution);
  } else {
    brivel::backwardTransform(call, outReal, outImag, workspace, execution);
  }
}

// A transform's fault in Python's words.
std::string transformFaultText(const brivel::TransformFault& fault,
                               const brivel::TransformSettings& settings) {
  using Kind = brivel::TransformFault::Kind;
  // The core counts patches and directions as columns, while they are the first axis in Python. So
  // the column of a fault is what indexes `directions`, and D directions are numbered 0 to D - 1:
  // with D = 8 the text ends in "from 0 to 7".
  switch (fault.kind) {
    case Kind::kTableRows:
      return tableRowsText(settings.tableRows, settings.M);
    case Kind::kTableEntry:
      return tableEntryText(fault.column, fault.row, settings.M);
    case Kind::kDirection:
      return text("directions[%zu] is not a direction from 0 to %zu", fault.column, settings.D - 1);
    // kNone shares the text about the count because checkedTransform can find a wrong count by
    // itself, before the core has described any fault. Five patches with four directions give "one
    // direction per patch (5); got 4".
    case Kind::kGeometryCount:
    case Kind::kNone:
      break;
  }
  return text("directions must be one direction per patch (%zu); got %zu", settings.N,
              settings.geometryCount);
}

// Only the shape is read from `data`, which is why it is an untyped py::array and its values come
// as a separate pointer: real and complex calls then share these checks. For complex data `values`
// points at the interleaved doubles.
brivel::TransformCall checkedTransform(const py::array& data, const double* values,
                                       const RealArray& geometry, const RealArray& table,
                                       int level) {
  // This has to come before the shapes are read: pybind11's shape(1) throws an index error for an
  // array without that axis, and the caller would see that in place of this ValueError.
  if (data.ndim() != 2 || geometry.ndim() != 1 || table.ndim() != 2) {
    throw py::value_error("data and table must be 2-D, directions 1-D");
  }
  brivel::TransformSettings settings;
  // The first axis counts patches and the second the values within one. The table follows the same
  // pattern below: its second axis gives the core's rows and its first the directions, so a table
  // of shape (8, 64) has tableRows = 64 and D = 8.
  settings.N = static_cast<std::size_t>(data.shape(0));
  settings.M = static_cast<std::size_t>(data.shape(1));
  settings.dataReal = values;
  settings.geometry = geometry.data();
  settings.geometryCount = static_cast<std::size_t>(geometry.shape(0));
  settings.table = table.data();
  settings.tableRows = static_cast<std::size_t>(table.shape(1));
  settings.D = static_cast<std::size_t>(table.shape(0));
  settings.level = level;
  brivel::TransformCall call;
  brivel::TransformFault fault;
  // The count is compared first and `||` then skips makeTransformCall, so the core is not asked
  // about a directions array whose length differs from the number of patches.
  if (settings.geometryCount != settings.N || !brivel::makeTransformCall(settings, call, fault)) {
    throw py::value_error(transformFaultText(fault, settings));
  }
  return call;
}

// Works on the array directly, without planes: the call points at the values of `data` and the
// result is written straight into `out`. The order is checks, scratch, output, transform, so
// refused arguments or a lack of scratch end the call before anything is computed.
RealArray transformReal(Direction direction, const RealArray& data, const RealArray& geometry,
                        const RealArray& table, int level, std::size_t threads,
                        const py::object& given) {
  const brivel::TransformCall call = checkedTransform(data, data.data(), geometry, table, level);
  checkOutput<RealArray>(given, call.N, call.M, {&data, &geometry, &table});
  const brivel::Execution execution = executionFor(threads);
  // The address the transform reads from. Here it is that of the values of `data` themselves;
  // transformComplex stores its input plane's address instead.
  lastInputAddress = reinterpret_cast<std::uintptr_t>(call.dataReal);
  brivel::TransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  RealArray out = outputFor<RealArray>(given, call.N, call.M);
  double* outReal = out.mutable_data();
  withoutGil([&] { runTransform(direction, call, outReal, nullptr, workspace, execution); });
  return out;
}

// The call is checked while dataReal still points at interleaved values. The transform wants
// planes, so the lambda below points the call at them first; that is why `call` is not const here,
// unlike in transformReal, and why the lambda captures it by reference.
ComplexArray transformComplex(Direction direction, const ComplexArray& data,
                              const RealArray& geometry, const RealArray& table, int level,
                              std::size_t threads, const py::object& given) {
  // std::complex<double> is laid out as two doubles.
  brivel::TransformCall call =
      checkedTransform(data, reinterpret_cast<const double*>(data.data()), geometry, table, level);
  checkOutput<ComplexArray>(given, call.N, call.M, {&data, &geometry, &table});
  const brivel::Execution execution = executionFor(threads);
  brivel::TransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  return runOnPlanes(data, call.N, call.M, given, execution, [&](const ComplexPlanes& planes) {
    // These fields can only be set in here, because the planes exist once runOnPlanes has
    // allocated them. By now the input is already split, and all three must be set before
    // runTransform reads the call.
    call.isComplex = true;
    call.dataReal = planes.inRe();
    call.dataImag = planes.inIm();
    lastInputAddress = reinterpret_cast<std::uintptr_t>(planes.inRe());
    runTransform(direction, call, planes.outRe(), planes.outIm(), workspace, execution);
  });
}

// A fault of keep's settings in Python's words: the (N, M) guide's [row, column].
std::string keepFaultText(const brivel::KeepFault& fault, const brivel::KeepSettings& settings) {
  using Kind = brivel::KeepFault::Kind;
  // As with the transforms, the core's column is Python's first axis, so it is printed before the
  // row: column 2 and row 5 read as guide[2, 5].
  switch (fault.kind) {
    case Kind::kRule:
      return text("rule %g is not one keep takes", settings.rule);
    case Kind::kValue:
      return text("the count or threshold must be a number >= 0; got %g", settings.value);
    case Kind::kGuideMissing:
    case Kind::kGuideUnwanted:
      return "give guide with wiener, and only with it";
    case Kind::kGuideForm:
    case Kind::kGuideShape:
      return text("guide must be real coefficients of shape (%zu, %zu)", settings.N, settings.M);
    case Kind::kGuideNaN:
      return text("guide[%zu, %zu] is NaN; a guide must hold numbers", fault.column, fault.row);
    case Kind::kExempt:
      return "exempt must not be negative";
    case Kind::kNone:
      break;
  }
  return "keep's settings are not ones it takes";
}

// keep: the package has checked the rule, the value and `exempt`; the core's contract checks
// them again. rule: 1 K a patch, 2 B overall, 3 hard, 4 soft threshold, 5 Wiener by `guide`
// (None for the others).
brivel::KeepCall checkedKeep(const py::array& data, const double* values, int rule, double value,
                             double exempt, const py::object& guide) {
  if (data.ndim() != 2) {
    throw py::value_error("coefficients must be 2-D");
  }
  brivel::KeepSettings settings;
  settings.re = values;
  settings.N = static_cast<std::size_t>(data.shape(0));
  settings.M = static_cast<std::size_t>(data.shape(1));
  settings.rule = rule;
  settings.value = value;
  settings.exempt = exempt;
  RealArray guideArray;  // borrowed: the caller's array, which outlives the call
  if (!guide.is_none()) {
    // With None this block is skipped and the guide's settings stay as constructed. Whether the
    // rule needs a guide is left to makeKeepCall, so rule 5 without one and another rule with one
    // are both refused there, under one shared text.
    guideArray = optionalRealArray(guide, "guide");
    if (guideArray.ndim() != 2) {
      throw py::value_error("the guide's coefficients must be 2-D");
    }
    settings.guideGiven = true;
    settings.guide = guideArray.data();
    // The axes are swapped just as for the data, so a guide of the data's shape (N, M) has
    // guideRows = M and guideCols = N.
    settings.guideRows = static_cast<std::size_t>(guideArray.shape(1));
    settings.guideCols = static_cast<std::size_t>(guideArray.shape(0));
  }
  brivel::KeepCall call;
  brivel::KeepFault fault;
  if (!brivel::makeKeepCall(settings, call, fault)) {
    throw py::value_error(keepFaultText(fault, settings));
  }
  return call;
}

// Follows the order of transformReal: checks, scratch, output, work. The execution is handed to
// the workspace when it is allocated, and keepCoefficients takes none of its own, so the two must
// be set up together. Real data has no imaginary output, hence the null.
RealArray keepReal(const RealArray& data, int rule, double value, double exempt,
                   std::size_t threads, const py::object& given, const py::object& guide) {
  const brivel::KeepCall call = checkedKeep(data, data.data(), rule, value, exempt, guide);
  checkOutput<RealArray>(given, call.N, call.M, {&data});
  const brivel::Execution execution = executionFor(threads);
  brivel::KeepWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  RealArray out = outputFor<RealArray>(given, call.N, call.M);
  double* const outReal = out.mutable_data();
  withoutGil([&] { brivel::keepCoefficients(call, outReal, nullptr, workspace); });
  return out;
}

// Like transformComplex, it checks the call on the interleaved values and then points it at the
// planes inside the lambda. keepCoefficients must not run before re and im are both replaced.
ComplexArray keepComplex(const ComplexArray& data, int rule, double value, double exempt,
                         std::size_t threads, const py::object& given, const py::object& guide) {
  brivel::KeepCall call =
      checkedKeep(data, reinterpret_cast<const double*>(data.data()), rule, value, exempt, guide);
  checkOutput<ComplexArray>(given, call.N, call.M, {&data});
  const brivel::Execution execution = executionFor(threads);
  brivel::KeepWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  return runOnPlanes(data, call.N, call.M, given, execution, [&](const ComplexPlanes& planes) {
    call.re = planes.inRe();
    call.im = planes.inIm();
    brivel::keepCoefficients(call, planes.outRe(), planes.outIm(), workspace);
  });
}

// Defines `name` for real and for complex data, both running `direction`.
template <Direction direction>
void defineTransform(py::module_& module, const char* name, const char* dataName, const char* doc) {
  // noconvert stops pybind11 from casting an array to fit a signature, so the type of the data
  // picks between this overload and the complex one below. Without it, real data could be cast to
  // complex and complex data could lose its imaginary part. `direction` is a template argument, so
  // the lambdas capture nothing.
  module.def(
      name,
      [](const RealArray& data, const RealArray& geometry, const RealArray& table, int level,
         std::size_t threads, const py::object& out) {
        return transformReal(direction, data, geometry, table, level, threads, out);
      },
      py::arg(dataName).noconvert(), py::arg("directions").noconvert(),
      py::arg("table").noconvert(), py::arg("level"), py::kw_only(), py::arg("threads"),
      py::arg("out") = py::none(), doc);
  module.def(
      name,
      [](const ComplexArray& data, const RealArray& geometry, const RealArray& table, int level,
         std::size_t threads, const py::object& out) {
        return transformComplex(direction, data, geometry, table, level, threads, out);
      },
      py::arg(dataName).noconvert(), py::arg("directions").noconvert(),
      py::arg("table").noconvert(), py::arg("level"), py::kw_only(), py::arg("threads"),
      py::arg("out") = py::none());
}

}  // namespace

// The data argument is "data" going forward but "coefficients" going back and in keep. These names
// are part of the Python interface, since callers can pass the arguments by keyword.
void defineTransforms(py::module_& module) {
  defineTransform<Direction::kForward>(module, "forward", "data",
                                       "Haar coefficients of every row read along its direction.");
  defineTransform<Direction::kBackward>(
      module, "backward", "coefficients",
      "Rows of pixels back from their direction-ordered coefficients.");
  // `threads` has no default and must be given by keyword. `out` and `guide` default to None,
  // which asks for a new output array and no guide. The lambda's parameters must stay in the order
  // of the py::arg list, as pybind11 matches them by position.
  module.def(
      "keep",
      [](const RealArray& data, int rule, double value, double exempt, std::size_t threads,
         const py::object& out, const py::object& guide) {
        return keepReal(data, rule, value, exempt, threads, out, guide);
      },
      py::arg("coefficients").noconvert(), py::arg("rule"), py::arg("value"), py::arg("exempt"),
      py::kw_only(), py::arg("threads"), py::arg("out") = py::none(), py::arg("guide") = py::none(),
      "What a rule keeps of every coefficient: 1 the value largest of every row, 2 overall, 3 "
      "a hard, 4 a soft threshold at value, 5 Wiener's gains by the guide's coefficients with "
      "noise sigma value.");
  module.def(
      "keep",
      [](const ComplexArray& data, int rule, double value, double exempt, std::size_t threads,
         const py::object& out, const py::object& guide) {
        return keepComplex(data, rule, value, exempt, threads, out, guide);
      },
      py::arg("coefficients").noconvert(), py::arg("rule"), py::arg("value"), py::arg("exempt"),
      py::kw_only(), py::arg("threads"), py::arg("out") = py::none(),
      py::arg("guide") = py::none());
}

}  // namespace brivel::python
