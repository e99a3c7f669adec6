// SPDX-License-Identifier: BSD-3-Clause
// The whole-block transforms against slow transforms written from their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "core/blocks/block_transform.hpp"
#include "core/blocks/dct_kernels.hpp"
#include "core/haar/haar.hpp"

namespace brivel {
namespace {

// The 2-D DCT-II of a column-major h-by-w block by its definition, at natural places.
std::vector<double> slowDct(const std::vector<double>& x, std::size_t h, std::size_t w) {
  // Each coefficient sums over the whole block, so the work grows as the square of its size: 65536
  // products for 16 by 16. Shapes checked against this must stay small.
  const double pi = std::acos(-1.0);
  const auto real = [](std::size_t i) { return static_cast<double>(i); };
  std::vector<double> y(h * w);
  for (std::size_t u = 0; u < h; ++u) {
    for (std::size_t v = 0; v < w; ++v) {
      // The sum is kept in long double, wider than double on many platforms, so the reference adds
      // little rounding of its own to the tolerance the test allows.
      long double sum = 0;
      for (std::size_t r = 0; r < h; ++r) {
        for (std::size_t c = 0; c < w; ++c) {
          sum += x[r + c * h] * std::cos(pi * (2.0 * real(r) + 1) * real(u) / (2.0 * real(h))) *
                 std::cos(pi * (2.0 * real(c) + 1) * real(v) / (2.0 * real(w)));
        }
      }
      // These scales make the transform orthonormal. An 8-by-8 block of ones sums to 64 at (0, 0),
      // and 64 * sqrt(1/8) * sqrt(1/8) gives 8.
      const double su = std::sqrt((u == 0 ? 1.0 : 2.0) / real(h));
      const double sv = std::sqrt((v == 0 ? 1.0 : 2.0) / real(w));
      y[u + v * h] = static_cast<double>(sum) * su * sv;
    }
  }
  return y;
}

// The pyramid as a loop of 1-D Haar passes over the rows, then the columns, of what is left.
std::vector<double> slowPyramid(std::vector<double> x, std::size_t h, std::size_t w, int level) {
  // The two sides may allow different numbers of passes, so each has its own count and the loop
  // runs to the larger.
  const std::size_t down = haarPassCount(h, level);
  const std::size_t across = haarPassCount(w, level);
  std::size_t rows = h, cols = w;
  for (std::size_t p = 0; p < std::max(down, across); ++p) {
    if (p < across) {
      for (std::size_t r = 0; r < rows; ++r) {
        // A row's values lie h apart in a column-major block, so they are gathered into a line for
        // haarForward and put back after it. Columns are contiguous and need no copy.
        std::vector<double> line(cols);
        for (std::size_t c = 0; c < cols; ++c) line[c] = x[r + c * h];
        haarForward(line.data(), cols, 1);
        for (std::size_t c = 0; c < cols; ++c) x[r + c * h] = line[c];
      }
    }
    if (p < down) {
      for (std::size_t c = 0; c < cols; ++c) haarForward(x.data() + c * h, rows, 1);
    }
    // Only the corner of averages goes on to the next pass: 8 by 8, then 4 by 4, then 2 by 2. A
    // side whose passes are used up keeps its length while the other goes on halving.
    rows = p < down ? rows / 2 : rows;
    cols = p < across ? cols / 2 : cols;
  }
  return x;
}

// The scan's 1-D Haar transform of the block read row by row.
std::vector<double> slowScan(const std::vector<double>& x, std::size_t h, std::size_t w,
                             int level) {
  std::vector<double> read(h * w);
  // Position j of the reading is row j / w, column j % w. In a 4-by-8 block, j = 10 is row 1,
  // column 2, found at x[1 + 2 * 4] = x[9].
  for (std::size_t j = 0; j < h * w; ++j) read[j] = x[j / w + (j % w) * h];
  haarForward(read.data(), h * w, level);
  return read;
}

// One pass of the periodic Bior1.5 filter bank over the first `length` values, by its
// definition: a[i] = sum over k of lo[k] x[(2i + 5 - k) mod length], the details Haar's.
void slowBior15Pass(std::vector<double>& x, std::size_t length) {
  // The taps sum to 256, and 256 / (128 sqrt 2) is sqrt 2, so a constant signal gets the same
  // averages as from Haar.
  const double lo[10] = {3, -3, -22, 22, 128, 128, 22, -22, -3, 3};
  std::vector<double> out(length);
  for (std::size_t i = 0; i < length / 2; ++i) {
    long double a = 0;
    for (long k = 0; k < 10; ++k) {
      // The remainder of a negative number is negative in C++, hence the added length and the
      // second remainder. With length 8, i = 0 and k = 9, the index -4 becomes 4. A length below
      // 10 makes several taps fall on the same value.
      const long at = ((2 * static_cast<long>(i) + 5 - k) % static_cast<long>(length) +
                       static_cast<long>(length)) %
                      static_cast<long>(length);
      a += lo[k] / (128.0L * std::sqrt(2.0L)) * x[static_cast<std::size_t>(at)];
    }
    out[i] = static_cast<double>(a);
    // Averages fill the first half and details the second, so the next pass can work on the first
    // half alone. The length must be even: an odd one would leave its last output at zero.
    out[length / 2 + i] = static_cast<double>((x[2 * i] - x[2 * i + 1]) / std::sqrt(2.0L));
  }
  // The pass writes to a separate array because the filter still needs input values whose places
  // it would overwrite. Values beyond `length`, the details of earlier passes, stay untouched.
  std::copy(out.begin(), out.end(), x.begin());
}

// The separable 2-D Bior1.5 transform: every column's passes, then every row's.
std::vector<double> slowBior15(const std::vector<double>& in, std::size_t h, std::size_t w,
                               int level) {
  std::vector<double> x = in;
  for (std::size_t c = 0; c < w; ++c) {
    std::vector<double> column(x.begin() + long(c * h), x.begin() + long(c * h + h));
    // Each pass filters only the averages the last one left. Unlike in slowPyramid, all the column
    // passes end before any row pass starts, so the rows of column details get every row pass too.
    for (std::size_t length = h, p = 0; length >= 2 && p < haarPassCount(h, level);
         ++p, length /= 2) {
      slowBior15Pass(column, length);
    }
    std::copy(column.begin(), column.end(), x.begin() + long(c * h));
  }
  for (std::size_t r = 0; r < h; ++r) {
    std::vector<double> row(w);
    for (std::size_t c = 0; c < w; ++c) row[c] = x[r + c * h];
    for (std::size_t length = w, p = 0; length >= 2 && p < haarPassCount(w, level);
         ++p, length /= 2) {
      slowBior15Pass(row, length);
    }
    for (std::size_t c = 0; c < w; ++c) x[r + c * h] = row[c];
  }
  return x;
}

// Every kind's slow definition, at natural places, by the kind's name: every entry of the
// table of kinds must have one.
using SlowTransform = std::vector<double> (*)(const std::vector<double>&, std::size_t, std::size_t,
                                              int);
struct Definition {
  const char* kind;
  SlowTransform slow;
};
// The names must match those in kBlockKinds exactly. The DCT has no passes, so its wrapper drops
// the level.
const Definition kDefinitions[] = {
    {"scan", &slowScan},
    {"dct", [](const std::vector<double>& x, std::size_t h, std::size_t w,
               int) { return slowDct(x, h, w); }},
    {"haar2d", [](const std::vector<double>& x, std::size_t h, std::size_t w,
                  int level) { return slowPyramid(x, h, w, level); }},
    {"bior15", &slowBior15},
};

// Gives nullptr for a kind without a definition, which the test below turns into a failure, so a
// kind added to the table cannot go unchecked.
SlowTransform definitionOf(const BlockKindEntry& entry) {
  for (const Definition& d : kDefinitions) {
    if (std::strcmp(d.kind, entry.name) == 0) return d.slow;
  }
  return nullptr;
}

// A level of 99 is far beyond what these sides can halve, as 16 halves only four times; small
// levels stop the passes early.
struct Shape {
  std::size_t h, w;
  int level;
};

TEST(BlockTransforms, EqualTheirDefinitionsAndInvertOnEveryShape) {
  // The fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  for (const Shape shape : {Shape{8, 8, 99}, Shape{4, 8, 99}, Shape{6, 5, 99}, Shape{1, 7, 99},
                            Shape{8, 8, 1}, Shape{16, 16, 3}, Shape{3, 3, 0}, Shape{2, 16, 99}}) {
    const std::size_t M = shape.h * shape.w;
    std::vector<double> x(M);
    for (double& v : x) v = value(rng);
    for (const BlockKindEntry& entry : kBlockKinds) {
      const BlockKind kind = entry.kind;
      const SlowTransform slow = definitionOf(entry);
      ASSERT_NE(slow, nullptr) << entry.name << " has no slow definition to be checked against";
      // This comes after the check for a definition, so even a kind that fits none of the shapes
      // must have one.
      if (!kindFits(entry, shape.h, shape.w)) {
        continue;
      }
      BlockTransform transform;
      ASSERT_TRUE(transform.prepare(kind, shape.h, shape.w, shape.level));
      std::vector<double> scratch(transform.scratchSize()), c(M), back(M);
      transform.forward(x.data(), false, c.data(), scratch.data());
      // The coefficients, at their natural places, against the slow transform.
      std::vector<double> natural(M);
      // c[k] is in the transform's own order and placeOf(k) is its natural place. Should two k
      // share a place, another place would keep its zero and almost surely fail the comparison.
      for (std::size_t k = 0; k < M; ++k) natural[transform.placeOf(k)] = c[k];
      const std::vector<double> expected = slow(x, shape.h, shape.w, shape.level);
      // The slow sums round in a different order, so equality is not expected. Pixels reach 100,
      // and a 16-by-16 DCT coefficient can reach 256 * 100 / 16 = 1600.
      for (std::size_t i = 0; i < M; ++i) {
        ASSERT_NEAR(natural[i], expected[i], 1e-11)
            << int(kind) << " " << shape.h << "x" << shape.w;
      }
      transform.inverse(c.data(), false, back.data(), scratch.data());
      for (std::size_t i = 0; i < M; ++i) ASSERT_NEAR(back[i], x[i], 1e-11);
      // Row-major blocks give the same coefficients.
      std::vector<double> rowMajor(M), again(M);
      for (std::size_t r = 0; r < shape.h; ++r) {
        for (std::size_t col = 0; col < shape.w; ++col)
          rowMajor[r * shape.w + col] = x[r + col * shape.h];
      }
      transform.forward(rowMajor.data(), true, again.data(), scratch.data());
      // The comparison is exact, with no tolerance: the layout may change where values are read
      // from, but not the arithmetic done on them.
      ASSERT_EQ(again, c);
    }
  }
}

// The DCT kernels as each variant compiles them: a block forward and back, and kLanes blocks
// at once as rows of lanes.
struct DctKernels {
  // runOnVariant picks V at run time, and V fixes the vector width W the kernels are instantiated
  // with. The number of blocks, kLanes, is the same for every variant.
  template <CpuVariant V>
  static BRIVEL_INLINE void run(const DctBases& bases, const std::vector<double>& blocks,
                                std::vector<double>& forward, std::vector<double>& back,
                                std::vector<double>& rows) {
    constexpr std::size_t W = vectorDoubles(V);
    const std::size_t M = bases.h * bases.w;
    std::vector<double> scratch(2 * M * kLanes), pixels(M * kLanes);
    for (std::size_t l = 0; l < kLanes; ++l) {
      dctForwardBlock<W>(bases, blocks.data() + l * M, forward.data() + l * M, scratch.data());
      dctInverseBlock<W>(bases, forward.data() + l * M, back.data() + l * M, scratch.data());
      // Interleaves the blocks so that the same pixel of all of them lies together: pixel 3 of
      // block 2 goes to 3 * kLanes + 2. `rows` comes back in this layout.
      for (std::size_t j = 0; j < M; ++j) pixels[j * kLanes + l] = blocks[l * M + j];
    }
    dctForwardRows<W>(bases, pixels.data(), rows.data(), scratch.data());
  }
};

TEST(BlockTransforms, TheDctKernelsGiveTheTransformsBitsOnEveryVariant) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  for (const Shape shape : {Shape{8, 8, 0}, Shape{4, 8, 0}, Shape{16, 16, 0}, Shape{6, 5, 0},
                            Shape{1, 7, 0}, Shape{3, 3, 0}}) {
    const std::size_t M = shape.h * shape.w;
    BlockTransform transform;
    ASSERT_TRUE(transform.prepare(BlockKind::kDct, shape.h, shape.w, 0));
    std::vector<double> blocks(M * kLanes), forward(M * kLanes), back(M * kLanes);
    for (double& v : blocks) v = value(rng);
    // A sum started from +0.0 would turn these into +0.0, a difference that == cannot see but the
    // comparison of bits below can.
    std::fill(blocks.data(), blocks.data() + M, -0.0);  // a block of negative zeros
    std::vector<double> scratch(transform.scratchSize());
    for (std::size_t l = 0; l < kLanes; ++l) {
      transform.forward(blocks.data() + l * M, false, forward.data() + l * M, scratch.data());
      transform.inverse(forward.data() + l * M, false, back.data() + l * M, scratch.data());
    }
    for (const CpuVariant variant : kAllCpuVariants) {
      // Running a variant the processor lacks could stop the program on an illegal instruction.
      if (!cpuRuns(variant)) continue;
      std::vector<double> f(M * kLanes), b(M * kLanes), rows(M * kLanes);
      runOnVariant<DctKernels>(variant, transform.dctBases(), blocks, f, b, rows);
      // Comparing the doubles themselves would take -0.0 and 0.0 as equal, so their bits are
      // copied out as integers.
      const auto bitsOf = [](const std::vector<double>& v) {
        std::vector<std::uint64_t> bits(v.size());
        std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
        return bits;
      };
      std::vector<double> lanesForward(M * kLanes);
      // Undoes the interleaving, so that each block's coefficients are contiguous again, as in
      // `forward`.
      for (std::size_t l = 0; l < kLanes; ++l)
        for (std::size_t k = 0; k < M; ++k) lanesForward[l * M + k] = rows[k * kLanes + l];
      const char* name = cpuVariantName(variant);
      EXPECT_EQ(bitsOf(f), bitsOf(forward)) << name << " " << shape.h << "x" << shape.w;
      EXPECT_EQ(bitsOf(b), bitsOf(back)) << name << " " << shape.h << "x" << shape.w;
      EXPECT_EQ(bitsOf(lanesForward), bitsOf(forward)) << name << " " << shape.h << "x" << shape.w;
    }
  }
}

// The comparison with the slow definitions goes through placeOf and would accept any consistent
// order, so the order itself is pinned here.
TEST(BlockTransforms, TheDctComesInZigzagOrderAndThePyramidCoarseToFine) {
  BlockTransform dct;
  ASSERT_TRUE(dct.prepare(BlockKind::kDct, 8, 8, 99));
  // JPEG's zigzag: (0,0) (0,1) (1,0) (2,0) (1,1) (0,2) (0,3) (1,2) ..., (u, v) at u + 8 v.
  const std::size_t jpeg[10] = {0, 8, 1, 2, 9, 16, 24, 17, 10, 3};
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(dct.placeOf(k), jpeg[k]);
  BlockTransform pyramid;
  ASSERT_TRUE(pyramid.prepare(BlockKind::kHaar2d, 8, 8, 99));
  EXPECT_EQ(pyramid.placeOf(0), 0u);  // the approximation, then the coarsest details
  // The three coarsest details lie at (0, 1), (1, 0) and (1, 1), whose indices add up to 1, 1 and
  // 2.
  for (std::size_t k = 1; k < 4; ++k)
    EXPECT_LT(pyramid.placeOf(k) % 8 + pyramid.placeOf(k) / 8, 3u);
  // The coarser passes fill the 4-by-4 corner, 16 places, which leaves 48 for the finest. Place 36
  // is (4, 4), as 36 % 8 and 36 / 8 are both 4.
  for (std::size_t k = 16; k < 64; ++k) {  // the finest pass last: a half index of 4 or more
    EXPECT_TRUE(pyramid.placeOf(k) % 8 >= 4 || pyramid.placeOf(k) / 8 >= 4);
  }
}

}  // namespace
}  // namespace brivel
