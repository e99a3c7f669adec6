// Scratch storage of one call: allocated once, zero-filled, freed when the owner goes out of
// scope. Allocation reports failure instead of throwing, so that a call can turn it into an
// error message before any output exists.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace brivel {

class Scratch {
 public:
  // Returns false when `count` doubles cannot be had.
  bool allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(double)) {
      return false;
    }
    values_.reset(count == 0 ? nullptr : new (std::nothrow) double[count]());
    return count == 0 || values_ != nullptr;
  }
  double* data() const { return values_.get(); }

 private:
  std::unique_ptr<double[]> values_;
};

}  // namespace brivel

namespace brivel {

// Raised when a call's scratch cannot be allocated (before its output exists).
inline constexpr const char* kScratchUnavailable =
    "There is not enough memory for the scratch vectors of this call!";

}  // namespace brivel
