// SPDX-License-Identifier: BSD-3-Clause
// Test-side interface of the substitute host: make arrays of any class, shape and complexity,
// call a module's entry as the host would, and read what it returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

namespace testhost {

enum class ClassId { Double, Single, Int32, Uint8, Logical, Char, Cell, Struct };

// What mexErrMsgTxt raises: the module's message, exactly.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the host does at a pending interrupt (Ctrl-C) when a module hands control back to it:
// it unwinds the call, as Octave does.
struct HostInterrupt : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raises (or clears) the host's pending interrupt, as a Ctrl-C does; any thread may.
void setInterruptPending(bool pending);
bool interruptPending();
// With `on`, the next mexPrintf (a module's progress line) raises the interrupt, as a user who
// presses Ctrl-C once the call has shown it is under way.
void interruptAtNextPrint(bool on);

// The id of the last error raised with mexErrMsgIdAndTxt ("" for mexErrMsgTxt).
std::string lastErrorId();

// A module used the interface in a way a real host does not support (e.g. asked a non-double
// array for its data, or a real array for its imaginary plane).
struct Misuse : std::logic_error {
  using std::logic_error::logic_error;
};

struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// Full double arrays; `values` in column-major order (empty gives zeros).
Array makeReal(std::size_t rows, std::size_t cols, std::vector<double> values = {});
Array makeComplex(std::size_t rows, std::size_t cols, std::vector<double> real,
                  std::vector<double> imag);
Array makeScalar(double value);
// A real array of zeros of any number of dimensions (as hosts do, mxGetN reports the product
// of every dimension after the first).
Array makeArray(std::vector<std::size_t> shape);
// An array of another class (or a sparse double one) with zero contents.
Array makeOfClass(ClassId id, std::size_t rows, std::size_t cols);
Array makeSparse(std::size_t rows, std::size_t cols);
// A full double array that reports the given shape but holds only `stored` values: for calls
// that must be rejected by their checks before any data is read.
Array makeShapeOnly(std::size_t rows, std::size_t cols, std::vector<double> stored);

// uint8 arrays of any shape (at least two dimensions), `values` in column-major order.
Array makeBytes(std::vector<std::size_t> shape, std::vector<std::uint8_t> values);
// A full double array of any shape with the given values.
Array makeRealArray(std::vector<std::size_t> shape, std::vector<double> values);

std::vector<double> realPart(const mxArray* a);
std::vector<std::uint8_t> bytesOf(const mxArray* a);
std::vector<std::size_t> shapeOf(const mxArray* a);
bool isUint8(const mxArray* a);
// What every byte of a uint8 array a module creates starts as.
inline constexpr std::uint8_t kUnwrittenByte = 0xA5;
std::vector<double> imagPart(const mxArray* a);

// Value every element of a matrix the module creates starts with, so that tests can see an
// element the module did not write.
double unwrittenMarker();

using Entry = void (*)(int, mxArray*[], int, const mxArray*[]);

// Calls `entry` with the inputs and nOutputs requested; returns the output slots the module
// filled (null where it filled none). Throws HostError for the module's error.
std::vector<Array> call(Entry entry, int nOutputs, std::initializer_list<const mxArray*> inputs);
std::vector<Array> call(Entry entry, int nOutputs, std::vector<const mxArray*> inputs);

// The warnings the modules gave, "id: text", oldest first; taking them empties the list.
std::vector<std::string> takeWarnings();

// What the modules printed (mexPrintf), oldest first; taking it empties it.
std::string takePrinted();

// Arrays created and not yet destroyed.
std::ptrdiff_t liveArrays();

}  // namespace testhost
