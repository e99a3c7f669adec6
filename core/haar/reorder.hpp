// SPDX-License-Identifier: BSD-3-Clause
// Direction tables and the reordering of a patch along one of their columns.
//
// A direction table is M rows by D columns, column-major; the entry at row j of a column is
// the one-based number of the patch pixel that comes at position j of the direction-ordered
// vector. A direction value g selects entries at offsets trunc(g*M + j), computed in double
// (g*M first, then + j), so a whole value g picks column g counted from zero and a fractional
// value reads across two columns.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

// Offset of the table entry used for position j with direction value g.
inline std::size_t entryOffset(double g, std::size_t M, std::size_t j) {
  return static_cast<std::size_t>(g * static_cast<double>(M) + static_cast<double>(j));
}

// dst[j] = src[trunc(table[e_j]) - 1] for j = 0 .. M-1.
void gatherByDirection(const double* src, std::size_t M, const double* table, double g,
                       double* dst);

// dst[trunc(table[e_j]) - 1] = src[j] for j = 0 .. M-1, in increasing j.
void scatterByDirection(const double* src, std::size_t M, const double* table, double g,
                        double* dst);

// The per-patch loops convert a checked table once per call into zero-based pixel indices,
// index[e] = trunc(table[e]) - 1, and then move values without converting doubles.
void tableToIndices(const double* table, std::size_t count, std::size_t* index);
inline void gatherByIndex(const double* src, std::size_t M, const std::size_t* index, double* dst) {
  for (std::size_t j = 0; j < M; ++j) {
    dst[j] = src[index[j]];
  }
}
inline void scatterByIndex(const double* src, std::size_t M, const std::size_t* index,
                           double* dst) {
  for (std::size_t j = 0; j < M; ++j) {
    dst[index[j]] = src[j];
  }
}

// True when the M indices name every pixel exactly once. `seen` holds M bytes of scratch.
bool isPermutation(const std::size_t* index, std::size_t M, unsigned char* seen);

// Checks the reorderings rely on. Callers run them before touching any data.

// True when `value` is finite and truncates to a pixel number in 1 .. M.
bool isPixelNumber(double value, std::size_t M);

// Column-major offset of the first table entry that is not a pixel number, or M*D if every
// entry is one.
std::size_t firstBadTableEntry(const double* table, std::size_t M, std::size_t D);

// Every entry of the M-by-D table truncates to a pixel number 1 .. M; else `error` names the
// first that does not.
bool checkTableEntries(const double* table, std::size_t M, std::size_t D, Message& error);

// True when g is finite and every entry offset it forms lies in 0 .. M*D-1. The offsets grow
// with j, so the first and the last decide.
bool selectsTableEntries(double g, std::size_t M, std::size_t D);

// Index of the first direction value in geometry[0 .. N-1] that fails selectsTableEntries,
// or N if none does.
std::size_t firstBadDirection(const double* geometry, std::size_t N, std::size_t M, std::size_t D);

}  // namespace brivel
