// SPDX-License-Identifier: BSD-3-Clause
// The body shared by the module fuzz targets: decode a call, run it, check the output's shape,
// and for the transforms that the other transform undoes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.hpp"

namespace brivel::fuzz {

// Decodes a call of a module whose geometry row is input `geometrySlot` (-1: none) and whose
// table is input `tableSlot`.
inline FuzzCall decodeCall(const std::uint8_t* data, std::size_t size, int geometrySlot,
                           int tableSlot) {
  Bytes in(data, size);
  return makeCall(in, geometrySlot, tableSlot);
}

// Runs the call; returns the successful call's output (null after an error) after checking
// that an M-by-N (with `directionRow`, 1-by-N) matrix came back, complex exactly when the data
// are, and that an error left no array behind.
inline testhost::Array fuzzModule(testhost::Entry entry, const FuzzCall& call,
                                  bool directionRow = false) {
  const std::ptrdiff_t live = testhost::liveArrays();
  testhost::Array out = runCall(entry, call);
  if (!out) {
    if (testhost::liveArrays() != live) std::abort();  // an error left an array behind
    return out;
  }
  const mxArray* first = call.inputs[0].get();
  const std::size_t rows = directionRow ? 1 : mxGetM(first);
  if (mxGetM(out.get()) != rows || mxGetN(out.get()) != mxGetN(first)) std::abort();
  if (!directionRow && mxIsComplex(out.get()) != mxIsComplex(first)) std::abort();
  return out;
}

// Whether the other transform must undo a successful transform call to within rounding: every
// table column a permutation of whole pixel numbers, every direction value whole (the call
// checked that they name columns), every data value finite and far from overflowing.
inline bool undoable(const FuzzCall& call) {
  const std::size_t M = mxGetM(call.inputs[0].get());
  const std::vector<double> table = testhost::realPart(call.inputs[2].get());
  std::vector<char> seen(M);
  for (std::size_t start = 0; start + M <= table.size() && M > 0; start += M) {
    std::fill(seen.begin(), seen.end(), 0);
    for (std::size_t j = 0; j < M; ++j) {
      const double t = table[start + j];
      if (t != std::trunc(t) || t < 1 || t > static_cast<double>(M) ||
          seen[static_cast<std::size_t>(t) - 1]) {
        return false;
      }
      seen[static_cast<std::size_t>(t) - 1] = 1;
    }
  }
  for (double g : testhost::realPart(call.inputs[1].get())) {
    if (g != std::trunc(g)) return false;
  }
  for (const std::vector<double>& plane :
       {testhost::realPart(call.inputs[0].get()), testhost::imagPart(call.inputs[0].get())}) {
    for (double v : plane) {
      if (!(std::fabs(v) <= 1e150)) return false;
    }
  }
  return true;
}

// Runs `inverse` on the output with the same geometry, table and level and aborts unless it
// gives the call's data back to within rounding (the transform is orthonormal: errors stay
// within a few units in the last place of the largest value, times the passes).
inline void checkRoundTrip(testhost::Entry inverse, const FuzzCall& call, testhost::Array out) {
  if (!undoable(call)) return;
  FuzzCall back;
  back.inputs.push_back(std::move(out));
  for (std::size_t slot = 1; slot < 4; ++slot) {
    back.inputs.push_back(testhost::Array(
        testhost::makeReal(mxGetM(call.inputs[slot].get()), mxGetN(call.inputs[slot].get()),
                           testhost::realPart(call.inputs[slot].get()))));
  }
  const testhost::Array again = runCall(inverse, back);
  if (!again) std::abort();  // the inverse of a successful call must succeed
  const mxArray* data = call.inputs[0].get();
  const std::vector<double> planes[2][2] = {
      {testhost::realPart(data), testhost::imagPart(data)},
      {testhost::realPart(again.get()), testhost::imagPart(again.get())}};
  double largest = 0.0;
  for (const std::vector<double>& plane : planes[0]) {
    for (double v : plane) largest = std::max(largest, std::fabs(v));
  }
  const double tolerance = 1e-12 * std::max(largest, 1e-300) * 64;
  for (int p = 0; p < 2; ++p) {
    if (planes[0][p].size() != planes[1][p].size()) std::abort();
    for (std::size_t i = 0; i < planes[0][p].size(); ++i) {
      if (!(std::fabs(planes[0][p][i] - planes[1][p][i]) <= tolerance)) std::abort();
    }
  }
}

}  // namespace brivel::fuzz
