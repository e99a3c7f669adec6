// SPDX-License-Identifier: BSD-3-Clause
// Turns fuzzer bytes into module calls on the substitute host: the argument count, the
// requested output count, and each argument's class, shape, complexity and values.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "testhost.hpp"

namespace brivel::fuzz {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  bool chance(unsigned percent) { return byte() % 100 < percent; }

  double rawDouble() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // Values around every limit a count, level, table entry or direction value has.
  double value(std::size_t M, std::size_t D) {
    const double md = static_cast<double>(M);
    const double dd = static_cast<double>(D);
    const double inf = std::numeric_limits<double>::infinity();
    switch (below(24)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return 1.0;
      case 3:
        return -1.0;
      case 4:
        return md;
      case 5:
        return md + 1.0;
      case 6:
        return md + 0.999;
      case 7:
        return dd;
      case 8:
        return dd - 1.0;
      case 9:
        return dd - 0.5;
      case 10:
        return std::numeric_limits<double>::quiet_NaN();
      case 11:
        return inf;
      case 12:
        return -inf;
      case 13:
        return 1e300;
      case 14:
        return -1e300;
      case 15:
        return 2147483647.0;
      case 16:
        return 2147483648.0;
      case 17:
        return -2147483649.0;
      case 18:
        return 4294967296.0;
      case 19:
        return static_cast<double>(byte()) / 16.0 - 4.0;  // small, fractional
      case 20:
        return static_cast<double>(below(M + 2));
      case 21:
        return std::numeric_limits<double>::denorm_min();
      case 22:
        return rawDouble();
      default:
        return static_cast<double>(byte()) - 128.0;
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// One argument: mostly a full double matrix of the shape a well-formed call would pass,
// otherwise another class, shape or complexity.
inline testhost::Array makeArgument(Bytes& in, std::size_t rows, std::size_t cols, std::size_t M,
                                    std::size_t D, bool tableLike) {
  if (in.chance(15)) {  // a different shape
    rows = in.below(10);
    cols = in.below(10);
  }
  const std::size_t kind = in.below(100);
  if (kind < 4) {
    return testhost::makeSparse(rows, cols);
  }
  if (kind < 14) {
    using testhost::ClassId;
    static const ClassId classes[] = {ClassId::Single,  ClassId::Int32, ClassId::Uint8,
                                      ClassId::Logical, ClassId::Char,  ClassId::Cell,
                                      ClassId::Struct};
    return testhost::makeOfClass(classes[in.below(7)], rows, cols);
  }
  std::vector<double> real(rows * cols);
  if (tableLike && rows > 0 && in.chance(70)) {
    // Permutation columns, with a few entries then bent out of shape.
    for (std::size_t c = 0; c < cols; ++c) {
      std::vector<double> column(rows);
      std::iota(column.begin(), column.end(), 1.0);
      for (std::size_t j = rows; j > 1; --j) std::swap(column[j - 1], column[in.below(j)]);
      std::copy(column.begin(), column.end(), real.begin() + static_cast<std::ptrdiff_t>(c * rows));
    }
    const std::size_t bends = in.chance(60) ? 0 : 1 + in.below(3);
    for (std::size_t b = 0; b < bends && !real.empty(); ++b) {
      real[in.below(real.size())] = in.value(M, D);
    }
  } else {
    for (double& v : real) v = in.value(M, D);
  }
  if (in.chance(20)) {
    std::vector<double> imag(rows * cols);
    for (double& v : imag) v = in.value(M, D);
    return testhost::makeComplex(rows, cols, std::move(real), std::move(imag));
  }
  return testhost::makeReal(rows, cols, std::move(real));
}

// A fuzzed call: inputs and the requested output count.
struct FuzzCall {
  int nOutputs = 1;
  std::vector<testhost::Array> inputs;
  std::size_t M = 0, N = 0, D = 0;
};

// `geometrySlot` is the position of the geometry row (-1 for Pick_Dir); the table is at
// `tableSlot`.
inline FuzzCall makeCall(Bytes& in, int geometrySlot, int tableSlot) {
  FuzzCall call;
  call.M = in.below(17);
  call.N = in.below(9);
  call.D = in.below(6);
  call.nOutputs = in.chance(90) ? 1 : static_cast<int>(in.below(3));
  const std::size_t nInputs = in.chance(90) ? 4 : in.below(7);
  for (std::size_t slot = 0; slot < nInputs; ++slot) {
    const int s = static_cast<int>(slot);
    if (s == 0) {
      call.inputs.push_back(makeArgument(in, call.M, call.N, call.M, call.D, false));
    } else if (s == geometrySlot) {
      call.inputs.push_back(makeArgument(in, 1, call.N, call.M, call.D, false));
    } else if (s == tableSlot) {
      call.inputs.push_back(makeArgument(in, call.M, call.D, call.M, call.D, true));
    } else {
      call.inputs.push_back(makeArgument(in, 1, 1, call.M, call.D, false));
    }
  }
  return call;
}

// Runs the call; every call must end with a result or with the module's error. A module of
// `outputs` outputs may fill that many slots when asked for them; no other.
inline testhost::Array runCall(testhost::Entry entry, const FuzzCall& call, int outputs = 1) {
  std::vector<const mxArray*> raw;
  raw.reserve(call.inputs.size());
  for (const testhost::Array& a : call.inputs) raw.push_back(a.get());
  std::vector<mxArray*> out(static_cast<std::size_t>(call.nOutputs > 1 ? call.nOutputs : 1),
                            nullptr);
  try {
    entry(call.nOutputs, out.data(), static_cast<int>(raw.size()), raw.data());
  } catch (const testhost::HostError&) {
    for (mxArray* a : out) {
      if (a != nullptr) std::abort();  // an error after the output was created
    }
    return nullptr;
  }
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] != nullptr && static_cast<int>(i) >= outputs) std::abort();
    const testhost::Array extra(out[i]);  // given back
  }
  if (out[0] == nullptr) std::abort();  // success without an output
  return testhost::Array(out[0]);
}

}  // namespace brivel::fuzz
