// SPDX-License-Identifier: BSD-3-Clause
// The call contract of the keeping module:
//   kept = Brivel_Keep(coefficients, rule, value, exempt, guide)
// coefficients: M-by-N, real or complex. rule: 1 keeps the `value` largest of every patch, 2
// the `value` largest of the whole call, 3 a hard and 4 a soft threshold at `value`, 5
// shrinks by Wiener's gains with noise sigma `value` from `guide` (M-by-N real: a guide's
// coefficients at the same places; given with rule 5 only). exempt (optional, default 0):
// the leading coefficients of every patch kept as they are. Counts
// are truncated toward zero (Inf: all); a count or threshold must not be negative or NaN.
#pragma once

#include "core/arguments.hpp"
#include "core/keep.hpp"

namespace brivel {

// Checks the call and fills `call`, or sets `error` and returns false.
bool checkKeepCall(int nOutputs, int nInputs, const Argument* inputs, KeepCall& call,
                   Message& error);

}  // namespace brivel
