// SPDX-License-Identifier: BSD-3-Clause
// Multi-level orthonormal Haar analysis and synthesis of a vector of doubles.
//
// Layout after haarForward on n = 2^J values with 1 <= level <= J: the approximations of the
// coarsest pass, then its details, then the details of each finer pass, ending with the n/2
// details of the first pass. A pass over a run of odd length leaves the run's last value where
// it is.
#pragma once

#include <cstddef>

namespace brivel {

// Number of passes haarForward runs for n values and the given level. Pass p (from 0) works
// on the run x[0 .. (n >> p) - 1]. Passes go on while the new half-length is above
// n / 2^level; a level of 0 or less runs none.
std::size_t haarPassCount(std::size_t n, int level);

// Analysis in place. `scratch` holds at least n doubles owned by the caller; its contents are
// overwritten. The three-argument form allocates its own scratch.
void haarForward(double* x, std::size_t n, int level, double* scratch);
void haarForward(double* x, std::size_t n, int level);

// Synthesis in place: undoes, pass by pass in reverse order, exactly the passes haarForward
// runs for the same n and level, so it inverts haarForward for every n and level and only
// touches x[0 .. n-1].
void haarInverse(double* x, std::size_t n, int level, double* scratch);
void haarInverse(double* x, std::size_t n, int level);

// The same transforms out of place, for the modules' per-patch loops, with the pass count
// given (haarPassCount(n, level), computed once per call): every coefficient is written once,
// straight to its place in `out`, instead of being copied back after each pass. The values
// are the same bits as the in-place forms give.
//   haarAnalyse: reads x[0 .. n-1] and uses it as workspace (its contents are lost).
//   haarSynthesise: reads coefficients[0 .. n-1] only.
// `out` must not overlap the inputs; `scratch` holds at least n doubles.
void haarAnalyse(double* x, std::size_t n, std::size_t passes, double* out, double* scratch);
void haarSynthesise(const double* coefficients, std::size_t n, std::size_t passes, double* out,
                    double* scratch);

// haarAnalyse of the vector src[index[0]], ..., src[index[n-1]], read straight from src by
// the first pass instead of being gathered first. Same bits; src is only read.
void haarAnalyseGathered(const double* src, const std::size_t* index, std::size_t n,
                         std::size_t passes, double* out, double* scratch);

}  // namespace brivel
