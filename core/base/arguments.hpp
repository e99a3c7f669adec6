// SPDX-License-Identifier: BSD-3-Clause
// What the argument checks need to know of one host array, and the message a failed check
// leaves for the host. Filled by the host binding; nothing here sees a host type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/platform.hpp"

namespace brivel {

struct Argument {
  std::size_t rows = 0;
  std::size_t cols = 0;        // every dimension after the first, multiplied
  std::size_t dimensions = 2;  // the host's count of them (2 for a matrix)
  std::size_t columns = 0;     // the second dimension alone (cols / columns: the pages)
  bool isFullDouble = false;   // double class and not sparse
  bool isComplex = false;
  const double* real = nullptr;  // only set for full double arrays
  const double* imag = nullptr;  // only set for complex full double arrays
  bool isUint8 = false;
  const std::uint8_t* bytes = nullptr;  // only set for uint8 arrays

  std::size_t count() const { return rows * cols; }
};

// A fixed-size message buffer: it owns no heap memory, so it can outlive every scratch object
// of a call and be handed to the host's error call last.
class Message {
 public:
  // printf-style; the text is cut at the buffer's size.
  void set(const char* format, ...) BRIVEL_PRINTF_FORMAT(2, 3);
  const char* text() const { return text_; }
  explicit operator bool() const { return text_[0] != '\0'; }

 private:
  char text_[256] = {};
};

// The checks every module makes of its arguments. Each returns true when the argument passes
// and otherwise sets `error`. `what` names the argument, e.g. "Table (third input)".

// The argument is a full (not sparse) double array.
bool checkFullDouble(const Argument& argument, const char* what, Message& error);

// The argument is a full double array that holds at least one value and its first real value
// is not NaN; gives that value.
bool readScalar(const Argument& argument, const char* what, double& value, Message& error);

// The argument is a 2-D matrix (no third dimension).
bool checkMatrix(const Argument& argument, const char* what, Message& error);

// The argument is one real value, not NaN; gives it. Stricter than readScalar, for the calls
// that read nothing but a scalar: a vector or a complex value is refused, not read in part.
bool readRealScalar(const Argument& argument, const char* what, double& value, Message& error);

}  // namespace brivel
