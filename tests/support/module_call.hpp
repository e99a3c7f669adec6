// SPDX-License-Identifier: BSD-3-Clause
// Calls a module on the substitute host and checks, for every call, what must hold whatever
// the call does: no input is written to, an error leaves no output and no array behind, and
// a returned matrix has every element written.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "modules.hpp"
#include "testhost.hpp"

namespace brivel::testing {

using testhost::Array;

struct CallResult {
  Array output;                      // slot 0, when the call succeeded
  std::optional<std::string> error;  // the module's message, when it failed
};

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

inline bool hasUnwritten(const std::vector<double>& values) {
  const double marker = testhost::unwrittenMarker();
  for (double v : values) {
    if (std::memcmp(&v, &marker, sizeof v) == 0) return true;
  }
  return false;
}

inline CallResult callModule(testhost::Entry entry, int nOutputs,
                             std::initializer_list<const mxArray*> inputs) {
  std::vector<std::vector<double>> before;
  for (const mxArray* a : inputs) {
    before.push_back(testhost::realPart(a));
    before.push_back(testhost::imagPart(a));
  }
  const std::ptrdiff_t liveBefore = testhost::liveArrays();
  CallResult result;
  try {
    std::vector<Array> outputs = testhost::call(entry, nOutputs, inputs);
    for (std::size_t slot = 1; slot < outputs.size(); ++slot) {
      EXPECT_EQ(outputs[slot], nullptr) << "only output slot 0 may be written";
    }
    result.output = std::move(outputs[0]);
    EXPECT_NE(result.output, nullptr) << "a successful call returns its output";
  } catch (const testhost::HostError& e) {
    result.error = e.what();
    EXPECT_EQ(testhost::liveArrays(), liveBefore) << "an error must leave no array behind";
  }
  std::size_t k = 0;
  for (const mxArray* a : inputs) {
    EXPECT_TRUE(sameBits(testhost::realPart(a), before[k++])) << "an input was written to";
    EXPECT_TRUE(sameBits(testhost::imagPart(a), before[k++])) << "an input was written to";
  }
  if (result.output) {
    EXPECT_FALSE(hasUnwritten(testhost::realPart(result.output.get())));
    EXPECT_FALSE(hasUnwritten(testhost::imagPart(result.output.get())));
  }
  return result;
}

// The error message of a call that must fail ("" if it succeeded).
inline std::string errorOf(testhost::Entry entry, int nOutputs,
                           std::initializer_list<const mxArray*> inputs) {
  CallResult r = callModule(entry, nOutputs, inputs);
  return r.error.value_or("");
}

// The output of a call that must succeed.
inline Array outputOf(testhost::Entry entry, std::initializer_list<const mxArray*> inputs) {
  CallResult r = callModule(entry, 1, inputs);
  EXPECT_FALSE(r.error.has_value()) << *r.error;
  return std::move(r.output);
}

inline std::size_t rowsOf(const mxArray* a) { return mxGetM(a); }
inline std::size_t colsOf(const mxArray* a) { return mxGetN(a); }

}  // namespace brivel::testing
