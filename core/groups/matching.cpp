// SPDX-License-Identifier: BSD-3-Clause
#include "core/groups/matching.hpp"

#include <algorithm>

#include "core/base/cpu_variant.hpp"
#include "core/lanes/lane_vectors.hpp"

namespace brivel {
namespace {

// The rows and columns of pixels the strip's reference patches cover.
struct Span {
  std::size_t top, rows, left, cols;
};

Span spanOf(const MatchReferences& refs, std::size_t patch) {
  const std::size_t top = refs.rows[0];
  const std::size_t left = refs.cols[0];
  return {top, refs.rows[refs.rowCount - 1] + patch - top, left,
          refs.cols[refs.colCount - 1] + patch - left};
}

BRIVEL_INLINE void insert(double* distance, std::uint32_t* offset, std::uint32_t& count,
                          std::size_t capacity, double d, std::uint32_t o) {
  if (count == capacity) {
    if (!(d < distance[capacity - 1])) {
      return;
    }
    --count;
  }
  std::size_t at = count;
  while (at > 0 && distance[at - 1] > d) {
    distance[at] = distance[at - 1];
    offset[at] = offset[at - 1];
    --at;
  }
  distance[at] = d;
  offset[at] = o;
  ++count;
}

}  // namespace

std::size_t matchScratchValues(const MatchReferences& refs, std::size_t patch) {
  const Span s = spanOf(refs, patch);
  return s.rows * s.cols + s.cols;
}

// The rows of squared differences over the strip's span (SIMD along the rows), every
// reference row's column sums, then every reference's sum across its columns.
struct MatchKernel {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const MatchPlane& plane, const MatchReferences& refs,
                                std::size_t patch, std::size_t search, double limit,
                                Matches& matches, double* scratch) {
    constexpr std::size_t W = vectorDoubles(V);
    using N = lanes::Native<W>;
    const Span s = spanOf(refs, patch);
    double* const squares = scratch;                    // s.rows by s.cols
    double* const columns = scratch + s.rows * s.cols;  // one reference row's column sums
    const std::size_t side = 2 * search + 1;
    const std::size_t stride = plane.stride;
    const std::size_t whole = s.cols - s.cols % W;
    for (std::size_t o = 0; o < side * side; ++o) {
      const std::ptrdiff_t dy =
          static_cast<std::ptrdiff_t>(o / side) - static_cast<std::ptrdiff_t>(search);
      const std::ptrdiff_t dx =
          static_cast<std::ptrdiff_t>(o % side) - static_cast<std::ptrdiff_t>(search);
      if (dy == 0 && dx == 0) {
        continue;
      }
      const std::ptrdiff_t shift = dy * static_cast<std::ptrdiff_t>(stride) + dx;
      for (std::size_t y = 0; y < s.rows; ++y) {
        const double* const here = plane.values + (s.top + y) * stride + s.left;
        const double* const there = here + shift;
        double* const out = squares + y * s.cols;
        std::size_t x = 0;
        for (; x < whole; x += W) {
          const typename N::Vector d = N::load(here + x) - N::load(there + x);
          N::store(out + x, d * d);
        }
        for (; x < s.cols; ++x) {
          const double d = here[x] - there[x];
          out[x] = d * d;
        }
      }
      for (std::size_t r = 0; r < refs.rowCount; ++r) {
        const double* const first = squares + (refs.rows[r] - s.top) * s.cols;
        // Four vectors of columns at a time, so that the sums' additions overlap.
        std::size_t x = 0;
        for (; x + 4 * W <= s.cols; x += 4 * W) {
          typename N::Vector sum[4];
          for (std::size_t q = 0; q < 4; ++q) {
            sum[q] = N::load(first + x + q * W);
          }
          for (std::size_t i = 1; i < patch; ++i) {
            const double* const next = first + i * s.cols + x;
            for (std::size_t q = 0; q < 4; ++q) {
              sum[q] += N::load(next + q * W);
            }
          }
          for (std::size_t q = 0; q < 4; ++q) {
            N::store(columns + x + q * W, sum[q]);
          }
        }
        for (; x < s.cols; ++x) {
          double sum = first[x];
          for (std::size_t i = 1; i < patch; ++i) {
            sum += first[i * s.cols + x];
          }
          columns[x] = sum;
        }
        // Four references at a time, the same way.
        std::size_t c = 0;
        for (; c + 4 <= refs.colCount; c += 4) {
          double distance[4];
          const double* at[4];
          for (std::size_t q = 0; q < 4; ++q) {
            at[q] = columns + (refs.cols[c + q] - s.left);
            distance[q] = at[q][0];
          }
          for (std::size_t j = 1; j < patch; ++j) {
            for (std::size_t q = 0; q < 4; ++q) {
              distance[q] += at[q][j];
            }
          }
          for (std::size_t q = 0; q < 4; ++q) {
            if (distance[q] <= limit) {
              const std::size_t ref = r * refs.colCount + c + q;
              insert(matches.distance + ref * matches.capacity,
                     matches.offset + ref * matches.capacity, matches.count[ref], matches.capacity,
                     distance[q], static_cast<std::uint32_t>(o));
            }
          }
        }
        for (; c < refs.colCount; ++c) {
          const double* const at = columns + (refs.cols[c] - s.left);
          double distance = at[0];
          for (std::size_t j = 1; j < patch; ++j) {
            distance += at[j];
          }
          if (distance <= limit) {
            const std::size_t ref = r * refs.colCount + c;
            insert(matches.distance + ref * matches.capacity,
                   matches.offset + ref * matches.capacity, matches.count[ref], matches.capacity,
                   distance, static_cast<std::uint32_t>(o));
          }
        }
      }
    }
  }
};

void matchStrip(const MatchPlane& plane, const MatchReferences& refs, std::size_t patch,
                std::size_t search, double limit, Matches& matches, double* scratch,
                CpuVariant variant) {
  const std::size_t references = refs.rowCount * refs.colCount;
  std::fill(matches.count, matches.count + references, std::uint32_t{0});
  if (matches.capacity == 0) {
    return;
  }
  runOnVariant<MatchKernel>(variant, plane, refs, patch, search, limit, matches, scratch);
}

}  // namespace brivel
