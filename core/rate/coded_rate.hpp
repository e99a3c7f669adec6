// SPDX-License-Identifier: BSD-3-Clause
// What quantised coefficients would cost coded: a zeroth-order entropy estimate.
//
//   bits = Brivel_Coded_Rate(coefficients, step, directions)
//
// Every coefficient c is quantised with a uniform step to the integer round(c / step)
// (halves away from zero). Coefficient position j (row j of the M-by-N matrix, the same
// place of every patch) is coded with its own model: the entropy of its N quantised values,
// sum over its symbols s of count(s) * log2(N / count(s)) bits. The directions (N values, one
// a patch) are coded the same way with a model of their own. The positions' bits are summed
// in position order, each position's symbols in ascending order, so the estimate is the same
// bits on every machine: log2 here is the toolkit's own, from plain double arithmetic, not
// a library's.
#pragma once

#include <cstddef>

#include "core/memory/scratch.hpp"
#include "core/rate/coded_rate_contract.hpp"
#include "core/threads/settings.hpp"

namespace brivel {

struct CodedRateWorkspace {
  ScratchArray<double> symbols;   // per worker: N values
  ScratchArray<double> position;  // the bits of every position, then of the directions
  std::size_t workers = 1;

  bool allocate(const CodedRateCall& call, const Execution& execution);
};

// bits[0]: the coefficients' bits, bits[1]: the directions' (0 without them).
void codedRate(const CodedRateCall& call, double bits[2], CodedRateWorkspace& workspace,
               const Execution& execution);

}  // namespace brivel
