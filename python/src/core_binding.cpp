// SPDX-License-Identifier: BSD-3-Clause
// brivel._core: the core's three calls on NumPy arrays laid out as the modules see them.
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
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/denoise/denoise.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/denoise/denoise_settings.hpp"
#include "core/grid/grid.hpp"
#include "core/haar/transform.hpp"
#include "core/keep/keep.hpp"
#include "core/keep/keep_contract.hpp"
#include "core/memory/pages.hpp"
#include "core/memory/scratch.hpp"
#include "core/pick_dir/estimate.hpp"
#include "core/rate/coded_rate.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace py = pybind11;

namespace {

// Exactly these layouts (the arguments are declared noconvert below).
using RealArray = py::array_t<double, py::array::c_style>;
using ComplexArray = py::array_t<std::complex<double>, py::array::c_style>;

// An (rows, cols) C-ordered array as the core's cols-by-rows matrix.
brivel::Argument matrixArgument(const py::array& array, const double* real) {
  brivel::Argument argument;
  if (array.ndim() == 2) {
    argument.cols = static_cast<std::size_t>(array.shape(0));
    argument.rows = static_cast<std::size_t>(array.shape(1));
  } else if (array.ndim() == 1) {
    argument.rows = 1;
    argument.cols = static_cast<std::size_t>(array.shape(0));
  }
  argument.isFullDouble = array.ndim() == 1 || array.ndim() == 2;
  argument.real = real;
  return argument;
}

// An optional array argument, None or exactly a C-ordered float64 array (the package converts
// and checks it first). Anything else is refused, never converted: a complex array read as
// doubles, or as its real parts, would be silently wrong.
RealArray optionalRealArray(const py::object& value, const char* name) {
  if (!py::isinstance<RealArray>(value)) {
    throw py::type_error(std::string(name) + " must be None or a C-ordered float64 array");
  }
  return py::reinterpret_borrow<RealArray>(value);
}

brivel::Argument scalarArgument(const double& value) {
  brivel::Argument argument;
  argument.rows = 1;
  argument.cols = 1;
  argument.isFullDouble = true;
  argument.real = &value;
  return argument;
}

// The settings of the environment, with the thread count a call asked for (0: the setting's).
// A BRIVEL_NUM_THREADS that says no count gives a RuntimeWarning, once in the process, unless
// the call names its own count.
brivel::Execution executionFor(std::size_t threads) {
  brivel::Execution execution = brivel::executionFromEnvironment();
  if (threads > 0) {
    execution.threads = std::min(threads, brivel::kMaxThreads);
    return execution;
  }
  brivel::Message warning;
  if (brivel::takeThreadSettingWarning(warning) &&
      PyErr_WarnEx(PyExc_RuntimeWarning, warning.text(), 2) != 0) {
    throw py::error_already_set();  // warnings turned into errors
  }
  return execution;
}

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// The thread Python handles signals on: only there does Ctrl-C raise KeyboardInterrupt.
unsigned long mainThreadIdent = 0;

// What stops a call of the core before its end: Ctrl-C (on the main thread, where Python
// handles signals, asked between the core's chunks with the GIL taken for a moment) or an
// exception of a callback of the caller's. The exception is raised once the core has
// returned; the call's output, incomplete, is dropped.
class CallStop {
 public:
  CallStop()
      : request_(PyThread_get_thread_ident() == mainThreadIdent ? &CallStop::signalled : nullptr,
                 this) {}
  CallStop(const CallStop&) = delete;
  CallStop& operator=(const CallStop&) = delete;
  ~CallStop() = default;

  brivel::StopRequest& request() { return request_; }

  // The first exception of a callback (calling thread, with the GIL): the call stops.
  void fail(std::exception_ptr raised) {
    if (!raised_) {
      raised_ = std::move(raised);
    }
    request_.request();
  }
  bool failed() const { return static_cast<bool>(raised_); }

  // With the GIL, once the core has returned.
  void raiseIfStopped() const {
    if (raised_) {
      std::rethrow_exception(raised_);
    }
  }

 private:
  static bool signalled(void* context) {
    auto* const stop = static_cast<CallStop*>(context);
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) {
      return false;
    }
    stop->raised_ = std::make_exception_ptr(py::error_already_set());
    return true;
  }

  brivel::StopRequest request_;
  std::exception_ptr raised_;
};

// Runs `work` without the GIL, stoppable by `stop`. At interpreter exit Python ends a daemon thread
// that asks for the GIL back by unwinding its stack, which aborts the process if it meets a
// destructor (destructors do not let exceptions through) and would drop Python objects without the
// GIL if it did not. So the GIL is taken back here, in plain code, and a thread that finds the
// interpreter finalizing waits for the process to end instead, as a thread blocked in Python
// would.
template <typename Work>
void withoutGil(CallStop& stop, const Work& work) {
  PyThreadState* const state = PyEval_SaveThread();
  {
    const brivel::StopScope scope(stop.request());
    work();
  }
  while (interpreterFinalizing()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  PyEval_RestoreThread(state);
  stop.raiseIfStopped();
}

template <typename Work>
void withoutGil(const Work& work) {
  CallStop stop;
  withoutGil(stop, work);
}

// Where the data the core read in this thread's last call started: tests check with it that
// a C-ordered float64 array reaches the core where it is, without a copy.
thread_local std::uintptr_t lastInputAddress = 0;

// A block kept for reuse that an output array owns, given back when NumPy frees the array
// (or when making the array fails).
struct KeptOutput {
  void* data;
  std::size_t bytes;
};
struct GiveBackOutput {
  void operator()(KeptOutput* kept) const {
    brivel::giveBackBlock(kept->data, kept->bytes);
    delete kept;
  }
};

// A new (rows, cols) output. A large one is a block kept for reuse (core/memory/pages.hpp): a loop
// of calls then writes into pages already there instead of faulting in (and having the kernel zero)
// fresh ones on every call.
template <typename Array>
Array newOutput(std::size_t rows, std::size_t cols) {
  using Value = typename Array::value_type;
  const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows),
                                       static_cast<py::ssize_t>(cols)};
  std::size_t bytes = 0;
  if (!brivel::multiplySizes(rows, cols, bytes) ||
      !brivel::multiplySizes(bytes, sizeof(Value), bytes) || bytes < brivel::kKeptBlockBytesFrom) {
    return Array(shape);  // NumPy refuses what does not fit
  }
  void* const data = brivel::takeBlock(bytes);
  if (data == nullptr) {
    throw std::bad_alloc();
  }
  std::unique_ptr<KeptOutput, GiveBackOutput> kept(new (std::nothrow) KeptOutput{data, bytes});
  if (kept == nullptr) {
    brivel::giveBackBlock(data, bytes);
    throw std::bad_alloc();
  }
  const py::capsule owner(
      kept.get(), [](void* pointer) { GiveBackOutput()(static_cast<KeptOutput*>(pointer)); });
  (void)kept.release();  // the capsule owns it now
  return Array(shape, static_cast<Value*>(data), owner);
}

bool sharesMemory(const py::array& a, const py::array& b) {
  const auto* const aBegin = static_cast<const unsigned char*>(a.data());
  const auto* const bBegin = static_cast<const unsigned char*>(b.data());
  return a.nbytes() > 0 && b.nbytes() > 0 && aBegin < bBegin + b.nbytes() &&
         bBegin < aBegin + a.nbytes();
}

// Checks a caller's `out` (None: a new array will be made): a writeable (rows, cols)
// C-ordered array of the result's dtype that shares no memory with an input (all C-ordered).
template <typename Array>
void checkOutput(const py::object& out, std::size_t rows, std::size_t cols,
                 std::initializer_list<const py::array*> inputs) {
  if (out.is_none()) {
    return;
  }
  if (!py::isinstance<Array>(out)) {
    throw py::type_error("out must be a C-ordered array of the result's dtype");
  }
  const auto given = py::reinterpret_borrow<Array>(out);
  if (given.ndim() != 2 || static_cast<std::size_t>(given.shape(0)) != rows ||
      static_cast<std::size_t>(given.shape(1)) != cols) {
    throw py::value_error("out must have the result's shape");
  }
  if (!given.writeable()) {
    throw py::value_error("out must be writeable");
  }
  for (const py::array* input : inputs) {
    if (sharesMemory(given, *input)) {
      throw py::value_error("out must not share memory with an input");
    }
  }
}

// The checked `out`, or a new array.
template <typename Array>
Array outputFor(const py::object& out, std::size_t rows, std::size_t cols) {
  return out.is_none() ? newOutput<Array>(rows, cols) : py::reinterpret_borrow<Array>(out);
}

py::array_t<std::int64_t> pickDir(const RealArray& patches, const RealArray& table, int k,
                                  int level, std::size_t threads) {
  const double keptValue = k;
  const double levelAsDouble = static_cast<double>(level);
  const brivel::Argument inputs[4] = {matrixArgument(patches, patches.data()),
                                      matrixArgument(table, table.data()),
                                      scalarArgument(keptValue), scalarArgument(levelAsDouble)};
  brivel::PickDirCall call;
  brivel::Message error;
  if (patches.ndim() != 2 || table.ndim() != 2 ||
      !brivel::checkPickDirCall(1, 4, inputs, call, error)) {
    throw py::value_error(error ? error.text() : "patches and table must be 2-D");
  }
  const brivel::Execution execution = executionFor(threads);
  lastInputAddress = reinterpret_cast<std::uintptr_t>(call.patches);
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // The core writes one-based column numbers as doubles; they are turned into zero-based
  // int64 in the same 8 bytes, read and written as bytes.
  py::array_t<std::int64_t> directions(static_cast<py::ssize_t>(call.N));
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(directions.mutable_data());
  withoutGil([&] {
    brivel::pickDirections(call, reinterpret_cast<double*>(bytes), workspace, execution);
    if (brivel::callStopped()) {
      return;  // not every direction was written
    }
    for (std::size_t i = 0; i < call.N; ++i) {
      double column = 0.0;
      std::memcpy(&column, bytes + i * sizeof column, sizeof column);
      const std::int64_t direction = static_cast<std::int64_t>(column) - 1;
      std::memcpy(bytes + i * sizeof direction, &direction, sizeof direction);
    }
  });
  return directions;
}

// Pick_Dir's choice weighed by each direction's bits, and the scores it compares: the
// (N,) zero-based directions and, when asked for, the (N, D) scores.
py::tuple pickDirRated(const RealArray& patches, const RealArray& table, int k, int level,
                       double lambda, const py::object& bits, bool wantScores,
                       std::size_t threads) {
  const double keptValue = k;
  const double levelAsDouble = static_cast<double>(level);
  RealArray bitValues;
  const bool haveBits = !bits.is_none();
  if (haveBits) {
    bitValues = optionalRealArray(bits, "bits");
  }
  brivel::Argument inputs[6] = {matrixArgument(patches, patches.data()),
                                matrixArgument(table, table.data()),
                                scalarArgument(keptValue),
                                scalarArgument(levelAsDouble),
                                scalarArgument(lambda),
                                brivel::Argument{}};
  if (haveBits) {
    inputs[5] = matrixArgument(bitValues, bitValues.data());
  }
  brivel::PickDirCall call;
  brivel::Message error;
  if (patches.ndim() != 2 || table.ndim() != 2 || (haveBits && bitValues.ndim() != 1) ||
      !brivel::checkPickDirRatedCall(wantScores ? 2 : 1, haveBits ? 6 : 5, inputs, call, error)) {
    throw py::value_error(error ? error.text() : "patches and table must be 2-D, bits 1-D");
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  std::vector<double> chosen(call.N);
  py::object scores = py::none();
  double* scoreValues = nullptr;
  if (wantScores) {
    RealArray matrix = newOutput<RealArray>(call.N, call.D);
    scoreValues = matrix.mutable_data();
    scores = matrix;
  }
  py::array_t<std::int64_t> directions(static_cast<py::ssize_t>(call.N));
  std::int64_t* const out = directions.mutable_data();
  withoutGil([&] {
    brivel::pickDirections(call, chosen.data(), workspace, execution, scoreValues);
    if (brivel::callStopped()) {
      return;  // not every direction was written
    }
    for (std::size_t i = 0; i < call.N; ++i) {
      out[i] = static_cast<std::int64_t>(chosen[i]) - 1;
    }
  });
  return py::make_tuple(directions, scores);
}

// The coded bits of quantised coefficients (N, M), and of the directions (N,) when given.
py::tuple codedRate(const RealArray& coefficients, double step, const py::object& directions,
                    std::size_t threads) {
  RealArray directionValues;
  const bool haveDirections = !directions.is_none();
  if (haveDirections) {
    directionValues = optionalRealArray(directions, "directions");
  }
  const brivel::Argument inputs[3] = {
      matrixArgument(coefficients, coefficients.data()), scalarArgument(step),
      haveDirections ? matrixArgument(directionValues, directionValues.data())
                     : brivel::Argument{}};
  brivel::CodedRateCall call;
  brivel::Message error;
  if (coefficients.ndim() != 2 || (haveDirections && directionValues.ndim() != 1) ||
      !brivel::checkCodedRateCall(1, haveDirections ? 3 : 2, inputs, call, error)) {
    throw py::value_error(error ? error.text() : "coefficients must be 2-D, directions 1-D");
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::CodedRateWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  double bits[2] = {0.0, 0.0};
  withoutGil([&] { brivel::codedRate(call, bits, workspace, execution); });
  return py::make_tuple(bits[0], bits[1]);
}

// Splits interleaved complex values into planes, or joins planes into them, over threads.
constexpr std::size_t kPlaneValuesPerWorker = std::size_t{1} << 18;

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
  double* inRe() const { return values_.data(); }
  double* inIm() const { return values_.data() + count_; }
  double* outRe() const { return values_.data() + 2 * count_; }
  double* outIm() const { return values_.data() + 3 * count_; }

  // Splits `in` into the input planes, runs `work`, joins the output planes into `out`.
  template <typename Work>
  void run(const std::complex<double>* in, std::complex<double>* out,
           const brivel::Execution& execution, const Work& work) const {
    splitPlanes(in, count_, inRe(), inIm(), execution);
    if (brivel::callStopped()) {
      return;
    }
    work();
    if (brivel::callStopped()) {
      return;
    }
    joinPlanes(outRe(), outIm(), count_, out, execution);
  }

 private:
  brivel::ScratchArray<double> values_;
  std::size_t count_ = 0;
};

// A complex call on planes, once its other scratch is allocated: allocates the planes and
// the (N, M) output (or takes `given`), and runs `work(planes)` without the GIL between
// splitting the input into planes and joining the output planes.
template <typename Work>
ComplexArray runOnPlanes(const ComplexArray& data, std::size_t N, std::size_t M,
                         const py::object& given, const brivel::Execution& execution,
                         const Work& work) {
  std::size_t count = 0;
  ComplexPlanes planes;
  if (!brivel::multiplySizes(M, N, count) || !planes.allocate(count)) {
    throw std::bad_alloc();
  }
  ComplexArray out = outputFor<ComplexArray>(given, N, M);
  std::complex<double>* const outValues = out.mutable_data();
  const std::complex<double>* const inValues = data.data();
  withoutGil([&] { planes.run(inValues, outValues, execution, [&] { work(planes); }); });
  return out;
}

enum class Direction { kForward, kBackward };

void runTransform(Direction direction, const brivel::TransformCall& call, double* outReal,
                  double* outImag, brivel::TransformWorkspace& workspace,
                  const brivel::Execution& execution) {
  if (direction == Direction::kForward) {
    brivel::forwardTransform(call, outReal, outImag, workspace, execution);
  } else {
    brivel::backwardTransform(call, outReal, outImag, workspace, execution);
  }
}

// Checks a transform call whose data has the shape of `data`; `values` is where its values
// start (the contract reads none of them).
brivel::TransformCall checkedTransform(const py::array& data, const double* values,
                                       const RealArray& geometry, const RealArray& table,
                                       int level) {
  const double levelAsDouble = static_cast<double>(level);
  const brivel::Argument inputs[4] = {
      matrixArgument(data, values), matrixArgument(geometry, geometry.data()),
      matrixArgument(table, table.data()), scalarArgument(levelAsDouble)};
  brivel::TransformCall call;
  brivel::Message error;
  if (data.ndim() != 2 || geometry.ndim() != 1 || table.ndim() != 2 ||
      !brivel::checkTransformCall(1, 4, inputs, "data", call, error)) {
    throw py::value_error(error ? error.text() : "data and table must be 2-D, directions 1-D");
  }
  return call;
}

RealArray transformReal(Direction direction, const RealArray& data, const RealArray& geometry,
                        const RealArray& table, int level, std::size_t threads,
                        const py::object& given) {
  const brivel::TransformCall call = checkedTransform(data, data.data(), geometry, table, level);
  checkOutput<RealArray>(given, call.N, call.M, {&data, &geometry, &table});
  const brivel::Execution execution = executionFor(threads);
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
    call.isComplex = true;
    call.dataReal = planes.inRe();
    call.dataImag = planes.inIm();
    lastInputAddress = reinterpret_cast<std::uintptr_t>(planes.inRe());
    runTransform(direction, call, planes.outRe(), planes.outIm(), workspace, execution);
  });
}

// keep: the package has checked the rule, the value and `exempt`; the core's contract checks
// them again. rule: 1 K a patch, 2 B overall, 3 hard, 4 soft threshold, 5 Wiener by `guide`
// (None for the others).
brivel::KeepCall checkedKeep(const py::array& data, const double* values, int rule, double value,
                             double exempt, const py::object& guide) {
  const double ruleValue = rule;
  brivel::Argument inputs[5] = {matrixArgument(data, values), scalarArgument(ruleValue),
                                scalarArgument(value), scalarArgument(exempt)};
  int count = 4;
  RealArray guideArray;
  if (!guide.is_none()) {
    guideArray = optionalRealArray(guide, "guide");
    if (guideArray.ndim() != 2) {
      throw py::value_error("the guide's coefficients must be 2-D");
    }
    inputs[count++] = matrixArgument(guideArray, guideArray.data());
  }
  brivel::KeepCall call;
  brivel::Message error;
  if (data.ndim() != 2 || !brivel::checkKeepCall(1, count, inputs, call, error)) {
    throw py::value_error(error ? error.text() : "coefficients must be 2-D");
  }
  return call;
}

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

// A patch shape in NumPy's terms: `rows` by `columns` pixels, patches starting every
// `stepDown` rows and `stepAcross` columns.
struct ImagePatches {
  std::size_t rows = 1;
  std::size_t columns = 1;
  std::size_t stepDown = 1;
  std::size_t stepAcross = 1;
};

// Patches of a C-ordered (H, W) image: the core's column-major W-by-H picture, so its
// patches come row of positions by row of positions, their pixels row-major, and a patch
// of `rows` by `columns` is the core's `columns`-by-`rows` one.
brivel::PatchGrid imageGrid(std::size_t height, std::size_t width, const ImagePatches& shape) {
  brivel::PatchGrid grid;
  const brivel::PatchShape transposed{shape.columns, shape.rows, shape.stepAcross, shape.stepDown};
  if (!brivel::makeGrid(width, height, transposed, grid)) {
    throw py::value_error(
        "the image is smaller than a patch, or a step is not from 1 to the patch's side");
  }
  return grid;
}

RealArray cut(const RealArray& image, const ImagePatches& shape, std::size_t threads) {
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
RealArray paste(const RealArray& patches, const ImagePatches& shape, std::size_t height,
                std::size_t width, std::size_t threads, const py::object& weights) {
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
      (weightValues != nullptr && !totals.allocate(height * width))) {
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
  const auto text = [](const char* format, auto... values) {
    char buffer[320];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer);
  };
  const char* const picture = fault.inGuide ? "guide" : "image";
  const std::size_t h = settings.patch.height;
  const std::size_t w = settings.patch.width;
  switch (fault.kind) {
    case Kind::kRule:
      return text("rule %g is not one the denoiser takes", settings.rule);
    case Kind::kValueNaN:
      return "the threshold or sigma is NaN";
    case Kind::kPatchValues:
      return text("table rows list %zu pixel indices, but the patches have %zu", settings.M, h * w);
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
    case Kind::kTableEntry:  // entry j of column d is the package's table[d, j]
      return text("table[%zu, %zu] is not a pixel index from 0 to %zu", fault.column, fault.row,
                  settings.M - 1);
    case Kind::kTableNotPermutation:
      return text("row %zu of the table is not a permutation of the pixels", fault.column);
    case Kind::kNegativeValue:
      return "the kept count or threshold must not be negative";
    case Kind::kNegativeSigma:
      return "sigma must not be negative";
    case Kind::kNegativeExempt:
      return "exempt must not be negative";
    case Kind::kWeighting:
      return "weighted must be True or False";
    case Kind::kProgress:
    case Kind::kNone:
      break;
  }
  return "the call's settings are not ones the denoiser takes";
}

// denoise: the package has checked everything; the core's contract checks it again. The
// image is C-ordered (H, W), which the core reads and writes as it is stored (row by row),
// pasting in the modules' order: `shape` is h down, w across, the table the modules' one.
// guide: None or an image of the image's shape, laid out as it is; rule 6 takes `value` as
// the first stage's threshold and `sigma` as the second's noise; weighted: 0 or 1; progress:
// None or a callable of (done, total); directions: None or a writeable (count,) float64 array
// that takes the directions the (last) stage picked, one-based, in the core's patch order.
RealArray denoise(const RealArray& image, const RealArray& table, const ImagePatches& shape, int k,
                  int level, int rule, double value, double exempt, std::size_t threads,
                  const py::object& guide, double sigma, int weighted, const py::object& progress,
                  const py::object& directions) {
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
  settings.patch = brivel::PatchShape{shape.rows, shape.columns, shape.stepDown, shape.stepAcross};
  settings.k = k;
  settings.level = level;
  settings.rule = rule;
  settings.value = value;
  settings.sigma = sigma;
  settings.exempt = exempt;
  settings.weighting = weighted;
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

// Defines `name` for real and for complex data, both running `direction`.
template <Direction direction>
void defineTransform(py::module_& module, const char* name, const char* dataName, const char* doc) {
  module.def(
      name,
      [](const RealArray& data, const RealArray& geometry, const RealArray& table, int level,
         std::size_t threads, const py::object& out) {
        return transformReal(direction, data, geometry, table, level, threads, out);
      },
      py::arg(dataName).noconvert(), py::arg("directions").noconvert(),
      py::arg("table").noconvert(), py::arg("level"), py::arg("threads"),
      py::arg("out") = py::none(), doc);
  module.def(
      name,
      [](const ComplexArray& data, const RealArray& geometry, const RealArray& table, int level,
         std::size_t threads, const py::object& out) {
        return transformComplex(direction, data, geometry, table, level, threads, out);
      },
      py::arg(dataName).noconvert(), py::arg("directions").noconvert(),
      py::arg("table").noconvert(), py::arg("level"), py::arg("threads"),
      py::arg("out") = py::none());
}

}  // namespace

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
  module.doc() =
      "The compiled core of brivel. Call the functions of the brivel package instead: they "
      "convert and check their arguments.";
  module.def("pick_dir", &pickDir, py::arg("patches").noconvert(), py::arg("table").noconvert(),
             py::arg("k"), py::arg("level"), py::arg("threads"),
             "Zero-based direction of every row of patches; table holds one-based pixel "
             "numbers, one direction per row.");
  module.def("pick_dir_rated", &pickDirRated, py::arg("patches").noconvert(),
             py::arg("table").noconvert(), py::arg("k"), py::arg("level"), py::arg("weight"),
             py::arg("bits"), py::arg("scores"), py::arg("threads"),
             "Zero-based directions of the highest score - lambda * bits, and the scores.");
  module.def("coded_rate", &codedRate, py::arg("coefficients").noconvert(), py::arg("step"),
             py::arg("directions"), py::arg("threads"),
             "The coded bits of the quantised coefficients and of the directions.");
  defineTransform<Direction::kForward>(module, "forward", "data",
                                       "Haar coefficients of every row read along its direction.");
  defineTransform<Direction::kBackward>(
      module, "backward", "coefficients",
      "Rows of pixels back from their direction-ordered coefficients.");
  module.def(
      "keep",
      [](const RealArray& data, int rule, double value, double exempt, std::size_t threads,
         const py::object& out, const py::object& guide) {
        return keepReal(data, rule, value, exempt, threads, out, guide);
      },
      py::arg("coefficients").noconvert(), py::arg("rule"), py::arg("value"), py::arg("exempt"),
      py::arg("threads"), py::arg("out") = py::none(), py::arg("guide") = py::none(),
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
      py::arg("threads"), py::arg("out") = py::none(), py::arg("guide") = py::none());
  module.def(
      "cut",
      [](const RealArray& image, std::size_t rows, std::size_t columns, std::size_t stepDown,
         std::size_t stepAcross, std::size_t threads) {
        return cut(image, ImagePatches{rows, columns, stepDown, stepAcross}, threads);
      },
      py::arg("image").noconvert(), py::arg("rows"), py::arg("columns"), py::arg("step_down"),
      py::arg("step_across"), py::arg("threads"),
      "The (count, rows * columns) patches of a C-ordered (H, W) image.");
  module.def(
      "paste",
      [](const RealArray& patches, std::size_t rows, std::size_t columns, std::size_t stepDown,
         std::size_t stepAcross, std::size_t height, std::size_t width, std::size_t threads,
         const py::object& weights) {
        return paste(patches, ImagePatches{rows, columns, stepDown, stepAcross}, height, width,
                     threads, weights);
      },
      py::arg("patches").noconvert(), py::arg("rows"), py::arg("columns"), py::arg("step_down"),
      py::arg("step_across"), py::arg("height"), py::arg("width"), py::arg("threads"),
      py::arg("weights") = py::none(),
      "The (height, width) image the patches cover, each pixel their mean.");
  module.def(
      "denoise",
      [](const RealArray& image, const RealArray& table, std::size_t rows, std::size_t columns,
         std::size_t stepDown, std::size_t stepAcross, int k, int level, int rule, double value,
         double exempt, std::size_t threads, const py::object& guide, double sigma, int weighted,
         const py::object& progress, const py::object& directions) {
        return denoise(image, table, ImagePatches{rows, columns, stepDown, stepAcross}, k, level,
                       rule, value, exempt, threads, guide, sigma, weighted, progress, directions);
      },
      py::arg("image").noconvert(), py::arg("table").noconvert(), py::arg("rows"),
      py::arg("columns"), py::arg("step_down"), py::arg("step_across"), py::arg("k"),
      py::arg("level"), py::arg("rule"), py::arg("value"), py::arg("exempt"), py::arg("threads"),
      py::arg("guide") = py::none(), py::arg("sigma") = 0.0, py::arg("weighted") = 0,
      py::arg("progress") = py::none(), py::arg("directions") = py::none(),
      "The image from its overlapping patches, each transformed along its direction, "
      "kept or thresholded, transformed back and pasted back by averaging.");
  module.def(
      "_last_input_address", [] { return lastInputAddress; },
      "Address of the data the core read in this thread's last call (for tests).");
}
