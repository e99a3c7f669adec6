// SPDX-License-Identifier: BSD-3-Clause
#include "core/groups/grouped.hpp"

#include <algorithm>
#include <cmath>

#include "core/groups/matching.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

// i mirrored into 0 .. n-1 (the edge pixel repeated: ... 1 0 | 0 1 ... n-1 | n-1 n-2 ...).
std::size_t mirrored(std::ptrdiff_t i, std::size_t n) {
  const auto period = static_cast<std::ptrdiff_t>(2 * n);
  std::ptrdiff_t m = i % period;
  m = m < 0 ? m + period : m;
  return static_cast<std::size_t>(m < static_cast<std::ptrdiff_t>(n) ? m : period - 1 - m);
}

// The modified Bessel function I0 by its series, term by term until they no longer count.
double besselI0(double x) {
  const double quarter = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    term *= quarter / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

// The k-by-k separable Kaiser window of `beta`, as numpy.kaiser makes its 1-D factor.
void kaiserWindow(std::size_t k, double beta, double* window) {
  double line[kMaxGroupPatch];
  if (k == 1) {
    line[0] = 1.0;
  } else {
    const double middle = static_cast<double>(k - 1) / 2.0;
    for (std::size_t i = 0; i < k; ++i) {
      const double r = (static_cast<double>(i) - middle) / middle;
      line[i] = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
    }
  }
  for (std::size_t r = 0; r < k; ++r) {
    for (std::size_t c = 0; c < k; ++c) {
      window[r * k + c] = line[r] * line[c];
    }
  }
}

// Corners of the reference patches along one side of the whole picture (`whole` pixels):
// every `step`-th, and the last patch inside it; those inside the part [start, start +
// length), as places of the part padded by `pad`. Gives their count and the whole's index of
// the first of them.
std::size_t referencePositions(std::size_t whole, std::size_t k, std::size_t step,
                               std::size_t start, std::size_t length, std::size_t pad,
                               std::size_t* positions, std::size_t& first) {
  std::size_t count = 0;
  std::size_t index = 0;
  first = 0;
  const auto take = [&](std::size_t p) {
    if (p >= start && p + k <= start + length) {
      first = count == 0 ? index : first;
      positions[count++] = pad + p - start;
    }
    ++index;
  };
  for (std::size_t p = 0; p + k <= whole; p += step) {
    take(p);
  }
  if ((whole - k) % step != 0) {
    take(whole - k);
  }
  return count;
}

// The reference rows (and columns) of a tile: enough that tiles two apart paste into no
// pixel in common (their patches lie `patch + search` pixels around their own at most).
std::size_t tileSideFor(const GroupStage& stage) {
  const std::size_t reach = 2 * stage.search + stage.patch;
  return std::max<std::size_t>(4, reach / stage.step + 1);
}

// Where the padded part's place i along one side reads the part: the whole's pixel there,
// mirrored at the whole's edges; a pixel of the whole outside the part (which only groups
// that reach no pixel asked for read) as the part's nearest.
std::size_t sourceOf(std::size_t i, std::size_t pad, std::size_t start, std::size_t length,
                     std::size_t whole) {
  const std::size_t at =
      mirrored(static_cast<std::ptrdiff_t>(start + i) - static_cast<std::ptrdiff_t>(pad), whole);
  return at < start ? 0 : std::min(at - start, length - 1);
}

// The padded planes of the part `picture` (channel by channel, row by row).
void padPlanes(const GroupCall& call, const double* picture, std::size_t row, std::size_t column,
               std::size_t channel, std::size_t pad, double* planes) {
  const std::size_t ph = call.height + 2 * pad;
  const std::size_t pw = call.width + 2 * pad;
  for (std::size_t c = 0; c < call.channels; ++c) {
    double* const plane = planes + c * ph * pw;
    for (std::size_t y = 0; y < ph; ++y) {
      const std::size_t sy = sourceOf(y, pad, call.top, call.height, call.wholeHeight);
      for (std::size_t x = 0; x < pw; ++x) {
        const std::size_t sx = sourceOf(x, pad, call.left, call.width, call.wholeWidth);
        plane[y * pw + x] = picture[sy * row + sx * column + c * channel];
      }
    }
  }
}

// The k-by-k patch at `from` (rows `stride` apart) into `to`, row by row. The common side
// copies in fixed lengths, which compile to a few moves rather than a library call a row.
BRIVEL_INLINE void gatherPatch(const double* from, std::size_t stride, std::size_t k, double* to) {
  if (k == 8) {
    for (std::size_t y = 0; y < 8; ++y) {
      for (std::size_t x = 0; x < 8; ++x) {
        to[y * 8 + x] = from[y * stride + x];
      }
    }
    return;
  }
  for (std::size_t y = 0; y < k; ++y) {
    std::copy(from + y * stride, from + y * stride + k, to + y * k);
  }
}

// What a worker's scratch holds, the most any stage needs of each (in doubles, and the
// matches' offsets and counts in their own arrays).
struct Layout {
  std::size_t references = 0;  // a tile's
  std::size_t capacity = 0;    // matches a reference
  std::size_t match = 0;
  std::size_t members = 0;  // groupMax * M
  std::size_t filter = 0;

  std::size_t doubles() const { return references * capacity + match + 5 * members + filter; }
};

struct Worker {
  Matches matches;
  double* matchScratch;
  double* noisy;      // a group's patches
  double* guide;      // and the first estimate's at the same places
  double* estimates;  // what the filter gives back, three channels' worth
  double* filterScratch;
};

Worker workerOf(GroupWorkspace& w, const Layout& layout, std::size_t capacity, std::size_t slot) {
  double* const base = w.scratch.data() + slot * layout.doubles();
  Worker worker{};
  worker.matches.distance = base;
  worker.matches.offset = w.offsets.data() + slot * layout.references * layout.capacity;
  worker.matches.count = w.counts.data() + slot * layout.references;
  worker.matches.capacity = capacity;
  worker.matchScratch = base + layout.references * layout.capacity;
  worker.noisy = worker.matchScratch + layout.match;
  worker.guide = worker.noisy + layout.members;
  worker.estimates = worker.guide + layout.members;
  worker.filterScratch = worker.estimates + 3 * layout.members;
  return worker;
}

Layout layoutOf(const GroupCall& call, const GroupWorkspace& w) {
  Layout layout;
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    const GroupStage& stage = call.stages[s];
    const std::size_t M = stage.patch * stage.patch;
    if (w.rowCount[s] == 0 || w.colCount[s] == 0) {
      continue;
    }
    MatchReferences refs{w.rows[s].data(), std::min(w.tileSide[s], w.rowCount[s]), w.cols[s].data(),
                         std::min(w.tileSide[s], w.colCount[s])};
    layout.references = std::max(layout.references, refs.rowCount * refs.colCount);
    layout.capacity = std::max(layout.capacity, stage.groupMax - 1);
    layout.match = std::max(layout.match, matchScratchValues(refs, stage.patch));
    layout.members = std::max(layout.members, stage.groupMax * M);
    layout.filter = std::max(layout.filter, groupScratchValues(w.transforms[s], stage.groupMax));
  }
  return layout;
}

// One tile of a stage: its references matched on the guide's first plane (every channel's
// own, unless the groups are shared), each group filtered and pasted, reference by reference.
// Shared groups paste every channel with one weight, 1 over the sum of the channels' inverse
// weights (for the hard stage, 1 over the coefficients the three keep).
struct TileKernel {
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const GroupCall& call, GroupWorkspace& w, std::size_t s,
                                const double* guidePlanes, std::size_t tileRow, std::size_t tileCol,
                                const Worker& worker, StopRequest* stop, std::size_t slot) {
    const GroupStage& stage = call.stages[s];
    const std::size_t k = stage.patch;
    const std::size_t M = k * k;
    const std::size_t pw = w.paddedWidth;
    const std::size_t planeValues = w.paddedHeight * pw;
    // The tile's references: those of the whole picture's tile (tileRow, tileCol) in the part.
    const std::size_t side = w.tileSide[s];
    const std::size_t top = std::max(tileRow * side, w.firstRow[s]) - w.firstRow[s];
    const std::size_t bottom =
        std::min((tileRow + 1) * side, w.firstRow[s] + w.rowCount[s]) - w.firstRow[s];
    const std::size_t left = std::max(tileCol * side, w.firstCol[s]) - w.firstCol[s];
    const std::size_t right =
        std::min((tileCol + 1) * side, w.firstCol[s] + w.colCount[s]) - w.firstCol[s];
    const MatchReferences refs{w.rows[s].data() + top, bottom - top, w.cols[s].data() + left,
                               right - left};
    const std::size_t windowSide = 2 * stage.search + 1;
    const std::size_t matchedPlanes = call.sharedGroups ? 1 : call.channels;
    const GroupFilter filter{&stage, &w.transforms[s], call.sigma};
    const double* const window = w.window.data() + s * kMaxGroupPatch * kMaxGroupPatch;
    const std::size_t members = stage.groupMax * M;
    for (std::size_t plane = 0; plane < matchedPlanes; ++plane) {
      if (shouldStop(stop, slot)) {
        return;
      }
      Matches matches = worker.matches;
      matchTile(MatchPlane{guidePlanes + plane * planeValues, pw}, refs, k, stage.search,
                stage.limit, matches, worker.matchScratch, V);
      // The channels these groups serve: this one, or all three.
      const std::size_t firstChannel = call.sharedGroups ? 0 : plane;
      const std::size_t endChannel = call.sharedGroups ? call.channels : plane + 1;
      for (std::size_t r = 0; r < refs.rowCount; ++r) {
        if (shouldStop(stop, slot)) {
          return;
        }
        for (std::size_t c = 0; c < refs.colCount; ++c) {
          const std::size_t ref = r * refs.colCount + c;
          const std::size_t found = 1 + matches.count[ref];
          std::size_t size = 1;
          while (size * 2 <= found) {
            size *= 2;
          }
          // The members' corners: the reference, then its matches nearest first.
          std::size_t corner[kMaxGroupSize];
          corner[0] = refs.rows[r] * pw + refs.cols[c];
          for (std::size_t m = 1; m < size; ++m) {
            const std::uint32_t o = matches.offset[ref * matches.capacity + m - 1];
            const std::ptrdiff_t dy = static_cast<std::ptrdiff_t>(o / windowSide) -
                                      static_cast<std::ptrdiff_t>(stage.search);
            const std::ptrdiff_t dx = static_cast<std::ptrdiff_t>(o % windowSide) -
                                      static_cast<std::ptrdiff_t>(stage.search);
            corner[m] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(corner[0]) +
                                                 dy * static_cast<std::ptrdiff_t>(pw) + dx);
          }
          double inverseWeights = 0.0;
          double weight = 1.0;
          for (std::size_t channel = firstChannel; channel < endChannel; ++channel) {
            const double* const noisy = w.noisy.data() + channel * planeValues;
            const double* const guide = guidePlanes + channel * planeValues;
            for (std::size_t m = 0; m < size; ++m) {
              gatherPatch(noisy + corner[m], pw, k, worker.noisy + m * M);
              if (stage.wiener) {
                gatherPatch(guide + corner[m], pw, k, worker.guide + m * M);
              }
            }
            weight = filterGroup<V>(filter, worker.noisy, worker.guide, size,
                                    worker.estimates + (channel - firstChannel) * members,
                                    worker.filterScratch);
            inverseWeights += 1.0 / weight;
          }
          if (endChannel - firstChannel > 1) {
            weight = 1.0 / inverseWeights;
          }
          for (std::size_t channel = firstChannel; channel < endChannel; ++channel) {
            const double* const estimates = worker.estimates + (channel - firstChannel) * members;
            double* const numerator = w.numerator.data() + channel * planeValues;
            double* const denominator = w.denominator.data() + channel * planeValues;
            for (std::size_t m = 0; m < size; ++m) {
              const double* const estimate = estimates + m * M;
              for (std::size_t y = 0; y < k; ++y) {
                double* const sum = numerator + corner[m] + y * pw;
                double* const weights = denominator + corner[m] + y * pw;
                for (std::size_t x = 0; x < k; ++x) {
                  const double wk = weight * window[y * k + x];
                  sum[x] += wk * estimate[y * k + x];
                  weights[x] += wk;
                }
              }
            }
          }
        }
      }
    }
  }
};

// The whole picture's rows (or columns) of tiles that hold the part's references, from
// `first` (the whole's index of the part's first reference) on, `count` of them.
struct TileRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  // The first of them of this parity, and how many of the same parity from `start` on.
  std::size_t startOf(std::size_t parity) const { return begin + (begin % 2 != parity ? 1 : 0); }
  std::size_t countFrom(std::size_t start) const { return start < end ? (end - start + 1) / 2 : 0; }
};

TileRange tileRange(std::size_t first, std::size_t count, std::size_t side) {
  const std::size_t begin = first / side;
  return {begin, count == 0 ? begin : (first + count - 1) / side + 1};
}

// A stage over the padded noisy planes, matched on `guidePlanes`; its estimate, cut to the
// picture, into `out` (rows of `width`, planes of height * width).
void runStage(const GroupCall& call, GroupWorkspace& w, std::size_t s, const double* guidePlanes,
              double* out, CpuVariant variant) {
  const GroupStage& stage = call.stages[s];
  const std::size_t planeValues = w.paddedHeight * w.paddedWidth;
  std::fill(w.numerator.data(), w.numerator.data() + call.channels * planeValues, 0.0);
  std::fill(w.denominator.data(), w.denominator.data() + call.channels * planeValues, 0.0);
  kaiserWindow(stage.patch, stage.kaiser, w.window.data() + s * kMaxGroupPatch * kMaxGroupPatch);
  const Layout layout = layoutOf(call, w);
  // The whole picture's tiles that hold the part's references, by the parities of their row
  // and column of tiles: every pixel's sums in the order the whole picture's call gives them.
  const TileRange down = tileRange(w.firstRow[s], w.rowCount[s], w.tileSide[s]);
  const TileRange across = tileRange(w.firstCol[s], w.colCount[s], w.tileSide[s]);
  StopRequest* const stop = currentStopRequest();
  for (std::size_t parity = 0; parity < 4; ++parity) {
    const std::size_t rowStart = down.startOf(parity / 2);
    const std::size_t colStart = across.startOf(parity % 2);
    const std::size_t tileCols = across.countFrom(colStart);
    const std::size_t count = down.countFrom(rowStart) * tileCols;
    parallelFor(count, std::min(w.workers, count), 1,
                [&](std::size_t slot, std::size_t begin, std::size_t end) {
                  const Worker worker = workerOf(w, layout, stage.groupMax - 1, slot);
                  for (std::size_t i = begin; i < end; ++i) {
                    runOnVariant<TileKernel>(variant, call, w, s, guidePlanes,
                                             rowStart + 2 * (i / tileCols),
                                             colStart + 2 * (i % tileCols), worker, stop, slot);
                  }
                });
    if (callStopped()) {
      return;
    }
  }
  const std::size_t pw = w.paddedWidth;
  for (std::size_t c = 0; c < call.channels; ++c) {
    const double* const numerator = w.numerator.data() + c * planeValues;
    const double* const denominator = w.denominator.data() + c * planeValues;
    for (std::size_t y = 0; y < call.height; ++y) {
      for (std::size_t x = 0; x < call.width; ++x) {
        const std::size_t at = (y + w.pad) * pw + x + w.pad;
        // Every pixel of a whole picture has patches; one of a part far from what is asked
        // for may have none.
        out[c * call.height * call.width + y * call.width + x] =
            denominator[at] > 0.0 ? numerator[at] / denominator[at] : 0.0;
      }
    }
  }
}

}  // namespace

bool GroupWorkspace::allocate(const GroupCall& call, const Execution& execution) {
  pad = 0;
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    pad = std::max(pad, call.stages[s].search);
  }
  paddedHeight = call.height + 2 * pad;
  paddedWidth = call.width + 2 * pad;
  std::size_t planeValues = 0;
  std::size_t planes = 0;
  if (!multiplySizes(paddedHeight, paddedWidth, planeValues) ||
      !multiplySizes(planeValues, call.channels, planes) || !noisy.allocateUnfilled(planes) ||
      !numerator.allocateUnfilled(planes) || !denominator.allocateUnfilled(planes) ||
      (call.stageCount == 2 && !estimate.allocateUnfilled(planes)) ||
      !cut.allocateUnfilled(call.height * call.width * call.channels) ||
      !window.allocateUnfilled(2 * kMaxGroupPatch * kMaxGroupPatch)) {
    return false;
  }
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    const GroupStage& stage = call.stages[s];
    if (!transforms[s].prepare(stage) || !rows[s].allocateUnfilled(call.height + 1) ||
        !cols[s].allocateUnfilled(call.width + 1)) {
      return false;
    }
    rowCount[s] = referencePositions(call.wholeHeight, stage.patch, stage.step, call.top,
                                     call.height, pad, rows[s].data(), firstRow[s]);
    colCount[s] = referencePositions(call.wholeWidth, stage.patch, stage.step, call.left,
                                     call.width, pad, cols[s].data(), firstCol[s]);
    tileSide[s] = tileSideFor(stage);
  }
  const Layout layout = layoutOf(call, *this);
  // No more workers than the tiles of the largest parity: those from the first tile on.
  const TileRange down = tileRange(firstRow[0], rowCount[0], tileSide[0]);
  const TileRange across = tileRange(firstCol[0], colCount[0], tileSide[0]);
  const std::size_t tiles = down.countFrom(down.begin) * across.countFrom(across.begin);
  workers = std::min(workersFor(execution.threads, planes, std::size_t{1} << 14),
                     std::max<std::size_t>(1, tiles));
  std::size_t values = 0;
  std::size_t matches = 0;
  return multiplySizes(workers, layout.doubles(), values) && scratch.allocateUnfilled(values) &&
         multiplySizes(workers, layout.references * layout.capacity, matches) &&
         offsets.allocateUnfilled(matches) && counts.allocateUnfilled(workers * layout.references);
}

void denoiseGroups(const GroupCall& call, const GroupOutput& out, GroupWorkspace& workspace,
                   const Execution& execution) {
  GroupWorkspace& w = workspace;
  padPlanes(call, call.picture, call.row, call.column, call.channel, w.pad, w.noisy.data());
  // The estimates on the part, plane by plane, row by row.
  double* const cut = w.cut.data();
  runStage(call, w, 0, w.noisy.data(), cut, execution.variant);
  if (call.stageCount == 2 && !callStopped()) {
    padPlanes(call, cut, call.width, 1, call.height * call.width, w.pad, w.estimate.data());
    runStage(call, w, 1, w.estimate.data(), cut, execution.variant);
  }
  if (callStopped()) {
    return;
  }
  for (std::size_t c = 0; c < call.channels; ++c) {
    for (std::size_t y = 0; y < call.outHeight; ++y) {
      for (std::size_t x = 0; x < call.outWidth; ++x) {
        out.values[y * out.row + x * out.column + c * out.channel] =
            cut[c * call.height * call.width + (call.outTop + y) * call.width + call.outLeft + x];
      }
    }
  }
}

}  // namespace brivel
