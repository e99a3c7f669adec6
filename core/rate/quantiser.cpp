// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/quantiser.hpp"

namespace brivel {

void quantiseValues(const double* values, std::size_t count, double step, double rounding,
                    double* out) {
  // The edge is the same for the whole run, so it is computed once. With rounding 0.5 it is 0.5,
  // and 2.5 steps become 3.
  const double edge = roundingEdge(rounding);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = quantiseValue(values[i], step, edge);
  }
}

void dequantiseValues(const double* values, std::size_t count, double step, double offset,
                      double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // Each element is read before its slot is written, which makes working in place possible.
    out[i] = dequantiseValue(values[i], step, offset);
  }
}

}  // namespace brivel
