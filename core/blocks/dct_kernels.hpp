// SPDX-License-Identifier: BSD-3-Clause
// The block DCT's arithmetic, always inlined so that each CPU variant's kernels compile it
// with their own instruction set: BlockTransform's DCT (core/blocks/block_transform.cpp), the
// denoiser's patches one at a time, and kLanes blocks at once as rows of lanes (one lane a
// block, core/lanes/lane_rows.hpp's layout). Every coefficient is the same sum, of the same
// products, in the same order, whichever of them computes it: the sum starts from 0 and adds
// its terms in the order of the inner index. The loops run with that index outermost, so that
// the sums of a column advance side by side rather than one after another.
#pragma once

#include <cstddef>

#include "core/base/platform.hpp"
#include "core/lanes/lane_count.hpp"
#include "core/lanes/lane_vectors.hpp"

namespace brivel {

// What a separable transform of an h-by-w column-major block reads (see
// BlockTransform::dctBases): the 2-D DCT's, whose inverse is its transpose, or another's whose
// inverse has weights of its own (the biorthogonal 1.5 wavelet's).
struct DctBases {
  const double* down;         // h-by-h, down[u * h + r]: coefficient u's weight in pixel r
  const double* downByPixel;  // h-by-h, downByPixel[r * h + u]: pixel r's in coefficient u
  const double* across;       // w-by-w, across[v * w + c]: column c's in coefficient column v
  const double* acrossBack;   // w-by-w, acrossBack[c + v * w]: coefficient column v's in c
  const std::size_t* order;   // coefficient k's natural place, u + v * h
  std::size_t h;
  std::size_t w;
};

namespace dct_kernels {

using lanes::Native;

// out[:, c] = sum over k of rows[k * H + :] * in[k, c], for c < cols (columns of H values),
// W doubles a vector (W divides H).
template <std::size_t W, std::size_t H>
BRIVEL_INLINE void mixWithinColumns(const double* BRIVEL_RESTRICT rows,
                                    const double* BRIVEL_RESTRICT in, std::size_t cols,
                                    double* BRIVEL_RESTRICT out) {
  using N = Native<W>;
  using Vector = typename N::Vector;
  constexpr std::size_t kPieces = H / W;
  for (std::size_t c = 0; c < cols; ++c) {
    Vector sum[kPieces] = {};
    for (std::size_t k = 0; k < H; ++k) {
      const Vector value = N::broadcast(in[c * H + k]);
      for (std::size_t q = 0; q < kPieces; ++q) {
        sum[q] += N::load(rows + k * H + q * W) * value;
      }
    }
    for (std::size_t q = 0; q < kPieces; ++q) {
      N::store(out + c * H + q * W, sum[q]);
    }
  }
}

// Column j of out = sum over k of column k of in times weights[j * along + k * across], for
// j, k < cols: columns of H values, `inStride` and `outStride` apart.
template <std::size_t W, std::size_t H>
BRIVEL_INLINE void mixStridedColumns(const double* BRIVEL_RESTRICT in, std::size_t inStride,
                                     const double* weights, std::size_t along, std::size_t across,
                                     std::size_t cols, double* BRIVEL_RESTRICT out,
                                     std::size_t outStride) {
  using N = Native<W>;
  using Vector = typename N::Vector;
  constexpr std::size_t kPieces = H / W;
  for (std::size_t j = 0; j < cols; ++j) {
    Vector sum[kPieces] = {};
    for (std::size_t k = 0; k < cols; ++k) {
      const Vector weight = N::broadcast(weights[j * along + k * across]);
      for (std::size_t q = 0; q < kPieces; ++q) {
        sum[q] += N::load(in + k * inStride + q * W) * weight;
      }
    }
    for (std::size_t q = 0; q < kPieces; ++q) {
      N::store(out + j * outStride + q * W, sum[q]);
    }
  }
}

// The same, the columns side by side.
template <std::size_t W, std::size_t H>
BRIVEL_INLINE void mixColumns(const double* BRIVEL_RESTRICT in, const double* weights,
                              std::size_t along, std::size_t across, std::size_t cols,
                              double* BRIVEL_RESTRICT out) {
  mixStridedColumns<W, H>(in, H, weights, along, across, cols, out, H);
}

// Any height, one value at a time.
BRIVEL_INLINE void mixWithinColumnsAny(const double* BRIVEL_RESTRICT rows,
                                       const double* BRIVEL_RESTRICT in, std::size_t h,
                                       std::size_t cols, double* BRIVEL_RESTRICT out) {
  for (std::size_t c = 0; c < cols; ++c) {
    for (std::size_t i = 0; i < h; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < h; ++k) {
        sum += rows[k * h + i] * in[c * h + k];
      }
      out[c * h + i] = sum;
    }
  }
}

BRIVEL_INLINE void mixColumnsAny(const double* BRIVEL_RESTRICT in, const double* weights,
                                 std::size_t along, std::size_t across, std::size_t h,
                                 std::size_t cols, double* BRIVEL_RESTRICT out) {
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < h; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < cols; ++k) {
        sum += in[k * h + i] * weights[j * along + k * across];
      }
      out[j * h + i] = sum;
    }
  }
}

// y = B_h x B_w^T through t = B_h x; y may be x (the first product reads x alone, the second
// writes y alone), t is apart.
template <std::size_t W, std::size_t H>
BRIVEL_INLINE void forwardOf(const DctBases& b, const double* x, double* y, double* t) {
  if constexpr (H != 0) {
    mixWithinColumns<W, H>(b.downByPixel, x, b.w, t);
    mixColumns<W, H>(t, b.across, b.w, 1, b.w, y);
  } else {
    mixWithinColumnsAny(b.downByPixel, x, b.h, b.w, t);
    mixColumnsAny(t, b.across, b.w, 1, b.h, b.w, y);
  }
}

// x = B_h^T y B_w through t = y B_w; x may be y, as above.
template <std::size_t W, std::size_t H>
BRIVEL_INLINE void inverseOf(const DctBases& b, const double* y, double* x, double* t) {
  if constexpr (H != 0) {
    mixColumns<W, H>(y, b.acrossBack, 1, b.w, b.w, t);
    mixWithinColumns<W, H>(b.down, t, b.w, x);
  } else {
    mixColumnsAny(y, b.acrossBack, 1, b.w, b.h, b.w, t);
    mixWithinColumnsAny(b.down, t, b.h, b.w, x);
  }
}

template <bool Inverse, std::size_t W, std::size_t H>
BRIVEL_INLINE void productsOf(const DctBases& b, const double* in, double* out, double* t) {
  if constexpr (Inverse) {
    inverseOf<W, H>(b, in, out, t);
  } else {
    forwardOf<W, H>(b, in, out, t);
  }
}

// The heights with kernels of their own (vectors no wider than a column), and any other.
template <bool Inverse, std::size_t W>
BRIVEL_INLINE void byHeight(const DctBases& b, const double* in, double* out, double* t) {
  switch (b.h) {
    case 4:
      return productsOf<Inverse, (W < 4 ? W : 4), 4>(b, in, out, t);
    case 8:
      return productsOf<Inverse, W, 8>(b, in, out, t);
    case 16:
      return productsOf<Inverse, W, 16>(b, in, out, t);
    default:
      return productsOf<Inverse, W, 0>(b, in, out, t);
  }
}

}  // namespace dct_kernels

// The 2-D DCT y of the block x, in the natural layout (y may be x); t: scratch of h * w.
// W: the vector width of the variant compiling it.
template <std::size_t W>
BRIVEL_INLINE void dctForwardNatural(const DctBases& b, const double* x, double* y, double* t) {
  dct_kernels::byHeight<false, W>(b, x, y, t);
}

// Its inverse: the block x of the natural coefficients y.
template <std::size_t W>
BRIVEL_INLINE void dctInverseNatural(const DctBases& b, const double* y, double* x, double* t) {
  dct_kernels::byHeight<true, W>(b, y, x, t);
}

// A column-major block to its coefficients in zigzag order, and back; scratch: 2 h w.
template <std::size_t W>
BRIVEL_INLINE void dctForwardBlock(const DctBases& b, const double* block, double* coefficients,
                                   double* scratch) {
  const std::size_t M = b.h * b.w;
  double* const natural = scratch + M;
  dctForwardNatural<W>(b, block, natural, scratch);
  for (std::size_t k = 0; k < M; ++k) {
    coefficients[k] = natural[b.order[k]];
  }
}

template <std::size_t W>
BRIVEL_INLINE void dctInverseBlock(const DctBases& b, const double* coefficients, double* block,
                                   double* scratch) {
  const std::size_t M = b.h * b.w;
  double* const natural = scratch;
  for (std::size_t k = 0; k < M; ++k) {
    natural[b.order[k]] = coefficients[k];
  }
  dctInverseNatural<W>(b, natural, block, scratch + M);
}

// kLanes blocks at once: row j (kLanes values, one a block) is pixel j of every block, and
// row k of `coefficients` their coefficient k in zigzag order. scratch: 2 h w rows.
template <std::size_t W>
BRIVEL_INLINE void dctForwardRows(const DctBases& b, const double* BRIVEL_RESTRICT pixels,
                                  double* BRIVEL_RESTRICT coefficients,
                                  double* BRIVEL_RESTRICT scratch) {
  using N = lanes::Native<W>;
  constexpr std::size_t L = kLanes;
  constexpr std::size_t kPieces = L / W;
  const std::size_t h = b.h;
  const std::size_t w = b.w;
  double* const t = scratch;
  double* const natural = scratch + h * w * L;
  // t = B_h x, a block column at a time: rows u of t from rows r of x.
  for (std::size_t c = 0; c < w; ++c) {
    dct_kernels::mixStridedColumns<W, L>(pixels + c * h * L, L, b.down, h, 1, h, t + c * h * L, L);
  }
  // natural = t B_w^T, a row u at a time: column v from columns c of t.
  for (std::size_t u = 0; u < h; ++u) {
    dct_kernels::mixStridedColumns<W, L>(t + u * L, h * L, b.across, w, 1, w, natural + u * L,
                                         h * L);
  }
  for (std::size_t k = 0; k < h * w; ++k) {
    const double* const from = natural + b.order[k] * L;
    for (std::size_t q = 0; q < kPieces; ++q) {
      N::store(coefficients + k * L + q * W, N::load(from + q * W));
    }
  }
}

}  // namespace brivel
