// SPDX-License-Identifier: BSD-3-Clause
// Logarithms and cosines from plain double arithmetic in a fixed order: the same bits on every
// compiler, library and machine, which a library's log2 and cos do not promise. Results that
// must decode alike everywhere (rates, the block transforms' bases, the built-in scans) take
// them from here.
#pragma once

namespace brivel {

// log2(x) for x > 0 finite (within a few units in the last place).
double portableLog2(double x);

// cos(pi * numerator / denominator) for denominator > 0 (within a unit or two in the last
// place; exact at the multiples of pi / 2).
double portableCosPi(long long numerator, long long denominator);

// sin(pi * numerator / denominator), as portableCosPi(denominator - 2 * numerator,
// 2 * denominator).
double portableSinPi(long long numerator, long long denominator);

}  // namespace brivel
