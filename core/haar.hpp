// Multi-level orthonormal Haar analysis and synthesis, in place on a vector of doubles.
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

// Analysis. `scratch` holds at least n doubles owned by the caller; its contents are
// overwritten. The three-argument form allocates its own scratch.
void haarForward(double* x, std::size_t n, int level, double* scratch);
void haarForward(double* x, std::size_t n, int level);

// Synthesis: undoes, pass by pass in reverse order, exactly the passes haarForward runs for
// the same n and level, so it inverts haarForward for every n and level and only touches
// x[0 .. n-1].
void haarInverse(double* x, std::size_t n, int level, double* scratch);
void haarInverse(double* x, std::size_t n, int level);

}  // namespace brivel
