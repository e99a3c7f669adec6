// SPDX-License-Identifier: BSD-3-Clause
#include "testhost.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "core/base/platform.hpp"

// The interrupts not yet handled, under the name GNU Octave's interpreter exports them by: the
// modules find it as they find Octave's (test programs are linked to export it).
#if defined(_WIN32)
extern "C" __declspec(dllexport) volatile int octave_interrupt_state;
#else
// Default visibility keeps the symbol exported even where the rest is compiled with hidden
// visibility.
extern "C" __attribute__((visibility("default"))) volatile int octave_interrupt_state;
#endif
// Volatile does not make access atomic, so the functions below read and write this through the
// platform layer's shared-flag helpers.
volatile int octave_interrupt_state = 0;

// The id decides which storage counts: real (and imag when complex) for doubles, bytes for uint8.
// Accessors hand out pointers into these vectors, so resizing one invalidates the pointers a
// module already holds.
struct mxArray_tag {
  testhost::ClassId id = testhost::ClassId::Double;
  bool sparse = false;
  bool complex = false;
  std::size_t rows = 0;
  std::size_t cols = 0;  // the product of every dimension after the first, as hosts report it
  std::size_t dimensions = 2;
  std::vector<mwSize> shape;  // every dimension, as mxGetDimensions gives them
  std::vector<double> real;
  std::vector<double> imag;
  std::vector<std::uint8_t> bytes;  // uint8 arrays
};

namespace testhost {
namespace {

// Raised in make and lowered in mxDestroyArray, so a test can compare the count before and after a
// call to find leaked arrays.
std::atomic<std::ptrdiff_t> live{0};

std::mutex warningsMutex;
std::vector<std::string> warnings;
std::string printed;  // under warningsMutex too
std::string errorId;  // under warningsMutex too
std::atomic<bool> interruptOnPrint{false};

// Every array of this host is created here, which keeps the live count right. Only the shape is
// set; the element vectors stay empty until the caller fills them.
Array make(ClassId id, bool sparse, std::size_t rows, std::size_t cols) {
  auto* a = new mxArray_tag;
  ++live;
  a->id = id;
  a->sparse = sparse;
  a->rows = rows;
  a->cols = cols;
  a->shape = {rows, cols};
  return Array(a);
}

}  // namespace

// A NaN is unequal even to itself, so a test has to compare the bits of an element with this
// marker, not use ==.
double unwrittenMarker() {
  // A NaN with a payload of its own, distinct from what arithmetic produces.
  const std::uint64_t bits = 0x7ff8dead0000beefULL;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An empty vector stands for all zeros: 2 by 3 without values gives six zeros, while five values
// throw. The fill has to precede the size check for that to work.
Array makeReal(std::size_t rows, std::size_t cols, std::vector<double> values) {
  Array a = make(ClassId::Double, false, rows, cols);
  if (values.empty()) values.assign(rows * cols, 0.0);
  if (values.size() != rows * cols) throw std::invalid_argument("makeReal: size");
  a->real = std::move(values);
  return a;
}

// The real part may be empty and becomes zeros, but the imaginary part must hold exactly rows *
// cols values.
Array makeComplex(std::size_t rows, std::size_t cols, std::vector<double> real,
                  std::vector<double> imag) {
  Array a = makeReal(rows, cols, std::move(real));
  if (imag.size() != rows * cols) throw std::invalid_argument("makeComplex: size");
  a->complex = true;
  a->imag = std::move(imag);
  return a;
}

Array makeScalar(double value) { return makeReal(1, 1, {value}); }

Array makeArray(std::vector<std::size_t> shape) {
  if (shape.size() < 2) throw std::invalid_argument("makeArray: at least two dimensions");
  std::size_t cols = 1;
  // Dimensions after the first are folded into the columns: a shape of 4, 5, 3 gives 4 rows and 15
  // columns.
  for (std::size_t d = 1; d < shape.size(); ++d) cols *= shape[d];
  Array a = makeReal(shape[0], cols);
  // The two-dimensional shape that make recorded is replaced here; rows and cols keep the folded
  // view.
  a->dimensions = shape.size();
  a->shape.assign(shape.begin(), shape.end());
  return a;
}

// There is no shorthand for zeros here: the number of bytes must equal the product of the shape.
Array makeBytes(std::vector<std::size_t> shape, std::vector<std::uint8_t> values) {
  if (shape.size() < 2) throw std::invalid_argument("makeBytes: at least two dimensions");
  std::size_t cols = 1;
  for (std::size_t d = 1; d < shape.size(); ++d) cols *= shape[d];
  Array a = make(ClassId::Uint8, false, shape[0], cols);
  if (values.size() != shape[0] * cols) throw std::invalid_argument("makeBytes: size");
  a->dimensions = shape.size();
  a->shape.assign(shape.begin(), shape.end());
  a->bytes = std::move(values);
  return a;
}

Array makeRealArray(std::vector<std::size_t> shape, std::vector<double> values) {
  Array a = makeArray(std::move(shape));
  if (values.size() != a->real.size()) throw std::invalid_argument("makeRealArray: size");
  a->real = std::move(values);
  return a;
}

// Doubles are stored whatever the class, but mxGetPr refuses by id. Uint8 also gets bytes, because
// mxGetData reads those.
Array makeOfClass(ClassId id, std::size_t rows, std::size_t cols) {
  Array a = make(id, false, rows, cols);
  a->real.assign(rows * cols, 0.0);
  if (id == ClassId::Uint8) {
    a->bytes.assign(rows * cols, 0);
  }
  return a;
}

// The zeros are stored in full; only the flag makes the array sparse, and with it mxGetPr and
// mxGetData throw.
Array makeSparse(std::size_t rows, std::size_t cols) {
  Array a = make(ClassId::Double, true, rows, cols);
  a->real.assign(rows * cols, 0.0);
  return a;
}

// The stored values are deliberately not checked against the shape, so an array can claim a huge
// size without the memory. A module may read its dimensions, but no element beyond those stored.
Array makeShapeOnly(std::size_t rows, std::size_t cols, std::vector<double> stored) {
  Array a = make(ClassId::Double, false, rows, cols);
  a->real = std::move(stored);
  return a;
}

std::vector<double> realPart(const mxArray* a) { return a->real; }
std::vector<std::uint8_t> bytesOf(const mxArray* a) { return a->bytes; }
std::vector<std::size_t> shapeOf(const mxArray* a) {
  return std::vector<std::size_t>(a->shape.begin(), a->shape.end());
}
bool isUint8(const mxArray* a) { return a->id == ClassId::Uint8; }
std::vector<double> imagPart(const mxArray* a) { return a->imag; }

std::vector<Array> call(Entry entry, int nOutputs, std::initializer_list<const mxArray*> inputs) {
  return call(entry, nOutputs, std::vector<const mxArray*>(inputs));
}

// With no outputs asked for, the module still sees a count of 0 but has one slot to fill. Slots it
// leaves alone come back as empty handles.
std::vector<Array> call(Entry entry, int nOutputs, std::vector<const mxArray*> in) {
  // The host always offers at least one output slot.
  std::vector<mxArray*> out(static_cast<std::size_t>(nOutputs > 1 ? nOutputs : 1), nullptr);
  try {
    entry(nOutputs, out.data(), static_cast<int>(in.size()), in.data());
  } catch (...) {
    // A module may fail after filling some slots. Those arrays are destroyed here, so a slot whose
    // array the module destroyed itself must have been set to null.
    for (mxArray* a : out) {
      if (a != nullptr) mxDestroyArray(a);
    }
    throw;
  }
  std::vector<Array> result;
  // Reserving first means no reallocation can throw midway and leave the remaining raw pointers
  // without an owner.
  result.reserve(out.size());
  for (mxArray* a : out) result.emplace_back(a);
  return result;
}

std::ptrdiff_t liveArrays() { return live.load(); }

// The flag stays set until mexEvalString handles it or a test clears it.
void setInterruptPending(bool pending) {
  brivel::platform::writeSharedFlag(&octave_interrupt_state, pending ? 1 : 0);
}
bool interruptPending() { return brivel::platform::readSharedFlag(&octave_interrupt_state) > 0; }

// Arms a single interrupt: the next mexPrintf uses it up.
void interruptAtNextPrint(bool on) { interruptOnPrint = on; }

std::string lastErrorId() {
  const std::lock_guard<std::mutex> lock(warningsMutex);
  return errorId;
}

// The list is emptied as it is returned, so a second call gives only warnings raised since.
std::vector<std::string> takeWarnings() {
  const std::lock_guard<std::mutex> lock(warningsMutex);
  return std::exchange(warnings, {});
}

std::string takePrinted() {
  const std::lock_guard<std::mutex> lock(warningsMutex);
  return std::exchange(printed, {});
}

}  // namespace testhost

extern "C" {

double* mxGetPr(const mxArray* a) {
  if (a->id != testhost::ClassId::Double || a->sparse) {
    throw testhost::Misuse("mxGetPr on an array that is not a full double array");
  }
  return const_cast<double*>(a->real.data());
}

// The complex flag is tested, not the size of the plane, so an empty complex array passes and may
// yield a null pointer.
double* mxGetPi(const mxArray* a) {
  if (a->id != testhost::ClassId::Double || a->sparse || !a->complex) {
    throw testhost::Misuse("mxGetPi on an array without an imaginary plane");
  }
  return const_cast<double*>(a->imag.data());
}

std::size_t mxGetM(const mxArray* a) { return a->rows; }
std::size_t mxGetN(const mxArray* a) { return a->cols; }
mwSize mxGetNumberOfDimensions(const mxArray* a) { return a->dimensions; }
bool mxIsComplex(const mxArray* a) { return a->complex; }
bool mxIsDouble(const mxArray* a) { return a->id == testhost::ClassId::Double; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsUint8(const mxArray* a) { return a->id == testhost::ClassId::Uint8; }
const mwSize* mxGetDimensions(const mxArray* a) { return a->shape.data(); }

void* mxGetData(const mxArray* a) {
  if (a->id == testhost::ClassId::Uint8) {
    return const_cast<std::uint8_t*>(a->bytes.data());
  }
  if (a->id == testhost::ClassId::Double && !a->sparse) {
    return const_cast<double*>(a->real.data());
  }
  throw testhost::Misuse("mxGetData on an array that is neither full double nor uint8");
}

mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID id,
                                    mxComplexity complexity) {
  if (ndim < 2 || (id != mxDOUBLE_CLASS && id != mxUINT8_CLASS) ||
      (id == mxUINT8_CLASS && complexity == mxCOMPLEX)) {
    throw testhost::Misuse("the modules create double arrays and real uint8 arrays only");
  }
  std::size_t cols = 1;
  for (mwSize d = 1; d < ndim; ++d) cols *= dims[d];
  const std::size_t count = dims[0] * cols;
  const bool bytes = id == mxUINT8_CLASS;
  testhost::Array a = testhost::make(bytes ? testhost::ClassId::Uint8 : testhost::ClassId::Double,
                                     false, dims[0], cols);
  a->dimensions = ndim;
  a->shape.assign(dims, dims + ndim);
  // Every element starts as the unwritten marker, so tests see any the module leaves out
  // (for bytes, a pattern a test compares against).
  if (bytes) {
    a->bytes.assign(count, testhost::kUnwrittenByte);
  } else {
    a->real.assign(count, testhost::unwrittenMarker());
    if (complexity == mxCOMPLEX) {
      a->complex = true;
      a->imag.assign(count, testhost::unwrittenMarker());
    }
  }
  // Ownership passes to the module here; until this point the handle holds the array.
  return a.release();
}

mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity complexity) {
  const mwSize dims[2] = {m, n};
  return mxCreateUninitNumericArray(2, dims, id, complexity);
}

void mxDestroyArray(mxArray* a) {
  if (a != nullptr) {
    --testhost::live;
    delete a;
  }
}

void mexErrMsgTxt(const char* message) {
  {
    const std::lock_guard<std::mutex> lock(testhost::warningsMutex);
    // Clearing the id keeps lastErrorId from reporting that of an earlier error.
    testhost::errorId.clear();
  }
  throw testhost::HostError(message);
}

// Never returns: the exception unwinds through the module, running its destructors. Text beyond
// 1023 characters is cut.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  {
    const std::lock_guard<std::mutex> lock(testhost::warningsMutex);
    testhost::errorId = id;
  }
  throw testhost::HostError(text);
}

// Only the empty evaluation, at which a pending interrupt is handled.
int mexEvalString(const char* command) {
  if (command[0] != '\0') {
    throw testhost::Misuse("the modules evaluate nothing but the empty string");
  }
  if (testhost::interruptPending()) {
    // The flag is cleared before the throw, or the next empty evaluation would be interrupted
    // again.
    testhost::setInterruptPending(false);
    throw testhost::HostInterrupt("interrupted");
  }
  return 0;
}

void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  const std::lock_guard<std::mutex> lock(testhost::warningsMutex);
  testhost::warnings.push_back(std::string(id) + ": " + text);
}

int mexPrintf(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  const std::lock_guard<std::mutex> lock(testhost::warningsMutex);
  testhost::printed += text;
  // The exchange disarms the request in one step. The interrupt only becomes pending here; it is
  // thrown at the next mexEvalString.
  if (testhost::interruptOnPrint.exchange(false)) {
    testhost::setInterruptPending(true);
  }
  // This is the full formatted length, which exceeds what was recorded when the text was cut to
  // fit the buffer.
  return length;
}
}
