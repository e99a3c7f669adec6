// SPDX-License-Identifier: BSD-3-Clause
// What the binding's sources share: the array types it takes, how an argument reaches the
// core's contracts, the call's threads, running the core without the GIL and stoppable by
// Ctrl-C, and the outputs it makes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/base/arguments.hpp"
#include "core/memory/pages.hpp"
#include "core/memory/scratch.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel::python {

namespace py = pybind11;

// Exactly these layouts (the arguments are declared noconvert below).
using RealArray = py::array_t<double, py::array::c_style>;
using ComplexArray = py::array_t<std::complex<double>, py::array::c_style>;

// An optional array argument, None or exactly a C-ordered float64 array (the package converts
// and checks it first). Anything else is refused, never converted: a complex array read as
// doubles, or as its real parts, would be silently wrong.
inline RealArray optionalRealArray(const py::object& value, const char* name) {
  if (!py::isinstance<RealArray>(value)) {
    throw py::type_error(std::string(name) + " must be None or a C-ordered float64 array");
  }
  return py::reinterpret_borrow<RealArray>(value);
}

// The settings of the environment, with the thread count a call asked for (0: the setting's).
// A BRIVEL_NUM_THREADS that says no count gives a RuntimeWarning, once in the process, unless
// the call names its own count.
inline brivel::Execution executionFor(std::size_t threads) {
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

inline bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// The thread Python handles signals on: only there does Ctrl-C raise KeyboardInterrupt.
extern unsigned long mainThreadIdent;  // set when the module is imported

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
extern thread_local std::uintptr_t lastInputAddress;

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

inline bool sharesMemory(const py::array& a, const py::array& b) {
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

// A message of printf's format, for the binding's errors in Python's words.
template <typename... Values>
std::string text(const char* format, Values... values) {
  char buffer[320];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer);
}

// A table's faults, said the same way by every call that takes one: the core's entry j of
// column d is the package's table[d, j].
inline std::string tableRowsText(std::size_t listed, std::size_t pixels) {
  return text("table rows list %zu pixel indices, but the patches have %zu", listed, pixels);
}
inline std::string tableEntryText(std::size_t direction, std::size_t place, std::size_t pixels) {
  return text("table[%zu, %zu] is not a pixel index from 0 to %zu", direction, place, pixels - 1);
}

// The module's functions, by the source that defines them.
void defineChoices(py::module_& module);     // choices.cpp
void defineCodec(py::module_& module);       // codec.cpp
void defineTransforms(py::module_& module);  // transforms.cpp
void definePictures(py::module_& module);    // pictures.cpp
void defineGroups(py::module_& module);      // groups.cpp

}  // namespace brivel::python
