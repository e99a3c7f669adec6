// SPDX-License-Identifier: BSD-3-Clause
#include "core/base/arguments.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace brivel {

// Checks host arguments and words a message for the first rule broken. The scalar readers build on
// each other: readRealScalar ends in readScalar, and both start with checkFullDouble. A passing
// check leaves error untouched, so one Message can serve a chain of checks.
void Message::set(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}

bool checkFullDouble(const Argument& argument, const char* what, Message& error) {
  if (!argument.isFullDouble) {
    error.set("The %s must be a full double matrix!", what);
    return false;
  }
  return true;
}

bool readScalar(const Argument& argument, const char* what, double& value, Message& error) {
  // Only a full double array has a real plane to read.
  if (!checkFullDouble(argument, what, error)) {
    return false;
  }
  // The count is tested before real[0] is read, as an empty array has no first value.
  if (argument.count() == 0) {
    error.set("The %s is empty!", what);
    return false;
  }
  value = argument.real[0];
  if (std::isnan(value)) {
    error.set("The %s is NaN!", what);
    return false;
  }
  return true;
}

bool checkMatrix(const Argument& argument, const char* what, Message& error) {
  if (argument.dimensions > 2) {
    error.set("The %s must be a 2-D matrix, not an array of %zu dimensions!", what,
              argument.dimensions);
    return false;
  }
  return true;
}

bool readRealScalar(const Argument& argument, const char* what, double& value, Message& error) {
  if (!checkFullDouble(argument, what, error)) {
    return false;
  }
  // An empty matrix has count 0 and passes here, and readScalar then refuses it as empty; a 1-by-2
  // input has count 2 and stops here.
  if (argument.count() > 1 || argument.dimensions > 2 || argument.isComplex) {
    error.set("The %s must be a real scalar!", what);
    return false;
  }
  return readScalar(argument, what, value, error);
}

}  // namespace brivel
