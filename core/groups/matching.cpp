// SPDX-License-Identifier: BSD-3-Clause
#include "core/groups/matching.hpp"

#include <algorithm>

#include "core/base/cpu_variant.hpp"
#include "core/lanes/lane_vectors.hpp"

namespace brivel {
namespace {

// The rows and columns of pixels the tile's reference patches cover.
struct Span {
  std::size_t top, rows, left, cols;
};

Span spanOf(const MatchReferences& refs, std::size_t patch) {
  const std::size_t top = refs.rows[0];
  const std::size_t left = refs.cols[0];
  return {top, refs.rows[refs.rowCount - 1] + patch - top, left,
          refs.cols[refs.colCount - 1] + patch - left};
}

// (d, o) before (e, p): nearer, or as near and earlier in the window.
BRIVEL_INLINE bool before(double d, std::uint32_t o, double e, std::uint32_t p) {
  return d < e || (d == e && o < p);
}

BRIVEL_INLINE void insert(double* distance, std::uint32_t* offset, std::uint32_t& count,
                          std::size_t capacity, double d, std::uint32_t o) {
  if (count == capacity) {
    if (!before(d, o, distance[capacity - 1], offset[capacity - 1])) {
      return;
    }
    --count;
  }
  std::size_t at = count;
  while (at > 0 && before(d, o, distance[at - 1], offset[at - 1])) {
    distance[at] = distance[at - 1];
    offset[at] = offset[at - 1];
    --at;
  }
  distance[at] = d;
  offset[at] = o;
  ++count;
}

}  // namespace

// Values past a row's end that a vector's last load may read.
constexpr std::size_t kVectorSlack = vectorDoubles(CpuVariant::kAvx512);
// The widest block of columns matched at once.
constexpr std::size_t kBlockColumns = 256;

std::size_t matchScratchValues(const MatchReferences& refs, std::size_t patch) {
  const Span s = spanOf(refs, patch);
  return s.rows * s.cols + 2 * (s.cols + kVectorSlack) + refs.rowCount * refs.colCount;
}

// The rows of squared differences over the tile's span (SIMD along the rows), every
// reference row's column sums, then every reference's sum across its columns.
// The tile is taken a block of reference columns at a time, so that a block's squares and
// the rows of the plane its window reaches stay in a core's own cache.
struct MatchKernel {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const MatchPlane& plane, const MatchReferences& refs,
                                std::size_t patch, std::size_t search, double limit,
                                Matches& matches, double* scratch) {
    const Span whole = spanOf(refs, patch);
    // A reference's largest distance still kept: the limit, then its farthest match's.
    double* const bounds = scratch + whole.rows * whole.cols + 2 * (whole.cols + kVectorSlack);
    std::fill(bounds, bounds + refs.rowCount * refs.colCount, limit);
    std::size_t begin = 0;
    while (begin < refs.colCount) {
      std::size_t end = begin + 1;
      while (end < refs.colCount && refs.cols[end] + patch - refs.cols[begin] <= kBlockColumns) {
        ++end;
      }
      block<V>(plane, refs, begin, end, patch, search, matches, bounds, scratch);
      begin = end;
    }
  }

  template <CpuVariant V>
  static BRIVEL_INLINE void block(const MatchPlane& plane, const MatchReferences& refs,
                                  std::size_t begin, std::size_t end, std::size_t patch,
                                  std::size_t search, Matches& matches, double* bounds,
                                  double* scratch) {
    constexpr std::size_t W = vectorDoubles(V);
    using N = lanes::Native<W>;
    const MatchReferences part{refs.rows, refs.rowCount, refs.cols + begin, end - begin};
    const Span s = spanOf(part, patch);
    double* const squares = scratch;                         // s.rows by s.cols
    double* const columns = scratch + s.rows * s.cols;       // one reference row's column sums
    double* const across = columns + s.cols + kVectorSlack;  // and their sums across
    std::fill(columns + s.cols, columns + s.cols + kVectorSlack, 0.0);
    const std::size_t side = 2 * search + 1;
    const std::size_t stride = plane.stride;
    const std::size_t vectors = s.cols - s.cols % W;
    // The offsets ring by ring outwards (the square of half width 1, 2, ...), each ring row
    // by row: the nearest patches tend to come first, so few later ones displace them. The
    // matches kept do not depend on the order (a tie goes to the earlier offset anyway).
    const auto half = static_cast<std::ptrdiff_t>(search);
    for (std::ptrdiff_t ring = 1; ring <= half; ++ring) {
      for (std::ptrdiff_t dy = -ring; dy <= ring; ++dy) {
        const bool edge = dy == -ring || dy == ring;
        for (std::ptrdiff_t dx = -ring; dx <= ring; dx += edge ? 1 : 2 * ring) {
          const auto o = static_cast<std::size_t>(dy + static_cast<std::ptrdiff_t>(search)) * side +
                         static_cast<std::size_t>(dx + static_cast<std::ptrdiff_t>(search));
          const std::ptrdiff_t shift = dy * static_cast<std::ptrdiff_t>(stride) + dx;
          for (std::size_t y = 0; y < s.rows; ++y) {
            const double* const here = plane.values + (s.top + y) * stride + s.left;
            const double* const there = here + shift;
            double* const out = squares + y * s.cols;
            std::size_t x = 0;
            for (; x < vectors; x += W) {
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
            for (; x + W <= s.cols; x += W) {
              typename N::Vector sum = N::load(first + x);
              for (std::size_t i = 1; i < patch; ++i) {
                sum += N::load(first + i * s.cols + x);
              }
              N::store(columns + x, sum);
            }
            for (; x < s.cols; ++x) {
              double sum = first[x];
              for (std::size_t i = 1; i < patch; ++i) {
                sum += first[i * s.cols + x];
              }
              columns[x] = sum;
            }
            // Every column's sum across the patch, W at a time (the same sums, in the same
            // order, as one at a time), then the references' among them.
            const std::size_t starts = s.cols - patch + 1;
            std::size_t x0 = 0;
            for (; x0 + 4 * W <= starts; x0 += 4 * W) {
              typename N::Vector sum[4];
              for (std::size_t q = 0; q < 4; ++q) {
                sum[q] = N::load(columns + x0 + q * W);
              }
              for (std::size_t j = 1; j < patch; ++j) {
                for (std::size_t q = 0; q < 4; ++q) {
                  sum[q] += N::load(columns + x0 + q * W + j);
                }
              }
              for (std::size_t q = 0; q < 4; ++q) {
                N::store(across + x0 + q * W, sum[q]);
              }
            }
            for (; x0 < starts; x0 += W) {
              typename N::Vector sum = N::load(columns + x0);
              for (std::size_t j = 1; j < patch; ++j) {
                sum += N::load(columns + x0 + j);
              }
              N::store(across + x0, sum);
            }
            double* const bound = bounds + r * refs.colCount;
            for (std::size_t c = begin; c < end; ++c) {
              const double distance = across[refs.cols[c] - s.left];
              if (distance <= bound[c]) {
                const std::size_t ref = r * refs.colCount + c;
                double* const kept = matches.distance + ref * matches.capacity;
                std::uint32_t& count = matches.count[ref];
                insert(kept, matches.offset + ref * matches.capacity, count, matches.capacity,
                       distance, static_cast<std::uint32_t>(o));
                if (count == matches.capacity) {
                  bound[c] = kept[count - 1];
                }
              }
            }
          }
        }
      }
    }
  }
};

void matchTile(const MatchPlane& plane, const MatchReferences& refs, std::size_t patch,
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
