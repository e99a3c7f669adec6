// SPDX-License-Identifier: BSD-3-Clause
#include "core/haar/reorder.hpp"

#include <cmath>
#include <cstring>

#include "core/base/platform.hpp"

namespace brivel {
namespace {

// Moves a patch between pixel order and direction order through a table of one-based pixel numbers
// held as doubles, and tests the tables and direction values that steer those moves. The moves
// check no bounds, so the tests have to pass first: an entry of 0 would wrap to a huge index here.
// Fractions are cut off, so 3.7 names pixel 3, index 2.
std::size_t pixelIndex(double entry) { return static_cast<std::size_t>(entry) - 1; }

}  // namespace

void gatherByDirection(const double* src, std::size_t M, const double* table, double g,
                       double* dst) {
  for (std::size_t j = 0; j < M; ++j) {
    dst[j] = src[pixelIndex(table[entryOffset(g, M, j)])];
  }
}

void scatterByDirection(const double* src, std::size_t M, const double* table, double g,
                        double* dst) {
  for (std::size_t j = 0; j < M; ++j) {
    // If two positions name the same pixel, the later j wins; a pixel that no position names keeps
    // what dst held.
    dst[pixelIndex(table[entryOffset(g, M, j)])] = src[j];
  }
}

void tableToIndices(const double* table, std::size_t count, std::size_t* index) {
  for (std::size_t e = 0; e < count; ++e) {
    index[e] = pixelIndex(table[e]);
  }
}

bool isPermutation(const std::size_t* index, std::size_t M, unsigned char* seen) {
  std::memset(seen, 0, M);
  for (std::size_t j = 0; j < M; ++j) {
    // The indices address seen directly, so each must already be below M.
    if (seen[index[j]] != 0) {
      return false;
    }
    seen[index[j]] = 1;
  }
  return true;  // M distinct indices in 0 .. M-1
}

bool isPixelNumber(double value, std::size_t M) {
  // trunc(value) in 1 .. M  <=>  1 <= value < M + 1; NaN fails both comparisons.
  return value >= 1.0 && value < static_cast<double>(M) + 1.0;
}

std::size_t firstBadTableEntry(const double* table, std::size_t M, std::size_t D) {
  const std::size_t count = M * D;
  for (std::size_t e = 0; e < count; ++e) {
    if (!isPixelNumber(table[e], M)) {
      return e;
    }
  }
  return count;
}

bool selectsTableEntries(double g, std::size_t M, std::size_t D) {
  if (!std::isfinite(g)) {
    return false;
  }
  if (M == 0) {
    return true;  // no entry is read
  }
  // Same order of operations as entryOffset, so both round alike. With M = 4 and D = 3, g = 2
  // gives offsets 8 to 11 and passes, while g = 2.25 ends at 12 and fails.
  const double base = g * static_cast<double>(M);
  const double first = std::trunc(base);
  const double last = std::trunc(base + static_cast<double>(M - 1));
  return first >= 0.0 && last <= static_cast<double>(M * D) - 1.0;
}

std::size_t firstBadDirection(const double* geometry, std::size_t N, std::size_t M, std::size_t D) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!selectsTableEntries(geometry[i], M, D)) {
      return i;
    }
  }
  return N;
}

bool checkTableEntries(const double* table, std::size_t M, std::size_t D, Message& error) {
  const std::size_t bad = firstBadTableEntry(table, M, D);
  if (bad < M * D) {
    error.set("Entry (%zu, %zu) of the Table is not a pixel number from 1 to %zu!", bad % M + 1,
              bad / M + 1, M);
    return false;
  }
  return true;
}

}  // namespace brivel
