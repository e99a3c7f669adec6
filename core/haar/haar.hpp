// SPDX-License-Identifier: BSD-3-Clause
// Multi-level orthonormal Haar analysis and synthesis of a vector of doubles.
//
// Layout after haarForward on n = 2^J values with 1 <= level <= J: the approximations of the
// coarsest pass, then its details, then the details of each finer pass, ending with the n/2
// details of the first pass. A pass over a run of odd length leaves the run's last value where
// it is.
#pragma once

#include <cstddef>

#include "core/base/cpu_variant.hpp"

namespace brivel {

// Number of passes haarForward runs for n values and the given level. Pass p (from 0) works
// on the run x[0 .. (n >> p) - 1]. Passes go on while the new half-length is above
// n / 2^level; a level of 0 or less runs none.
std::size_t haarPassCount(std::size_t n, int level);

// Every kernel runs on the widest CPU variant this machine runs, or on the one `variant` asks
// for (tests run each); every variant gives the same bits.

// Analysis in place. `scratch` holds at least n doubles owned by the caller; its contents are
// overwritten. The three-argument form allocates its own scratch.
void haarForward(double* x, std::size_t n, int level, double* scratch,
                 CpuVariant variant = bestCpuVariant());
void haarForward(double* x, std::size_t n, int level);

// Synthesis in place: undoes, pass by pass in reverse order, exactly the passes haarForward
// runs for the same n and level, so it inverts haarForward for every n and level and only
// touches x[0 .. n-1].
void haarInverse(double* x, std::size_t n, int level, double* scratch,
                 CpuVariant variant = bestCpuVariant());
void haarInverse(double* x, std::size_t n, int level);

// The same transforms out of place, as the transforms' per-patch loops run them (from the
// same bodies, core/haar/haar_kernels.hpp), with the pass count given (haarPassCount(n, level)):
// every coefficient is written once, straight to its place in `out`, instead of being copied
// back after each pass. The values are the same bits as the in-place forms give.
//   haarAnalyse: reads x[0 .. n-1] and uses it as workspace (its contents are lost).
//   haarSynthesise: reads coefficients[0 .. n-1] only.
// `out` must not overlap the inputs; `scratch` holds at least n doubles.
void haarAnalyse(double* x, std::size_t n, std::size_t passes, double* out, double* scratch,
                 CpuVariant variant = bestCpuVariant());
void haarSynthesise(const double* coefficients, std::size_t n, std::size_t passes, double* out,
                    double* scratch, CpuVariant variant = bestCpuVariant());

}  // namespace brivel
