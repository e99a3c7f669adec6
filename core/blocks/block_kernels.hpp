// SPDX-License-Identifier: BSD-3-Clause
// Each whole-block kind's kernels, as its entry of core/blocks/block_kinds.hpp names them:
//
//   prepare: fills the plan's passes, bases and coefficient order for plan.h-by-plan.w
//            blocks at `level` (plan.order is allocated, M places); false when memory fails;
//   forward: a column-major block in x, in place, to its coefficients at their natural places;
//   inverse: the other way.
//
// `t` holds blockScratchValues(h, w) doubles. The sums run in a fixed order, so results are
// the same bits everywhere.
#pragma once

#include <cstddef>

#include "core/blocks/block_plan.hpp"

namespace brivel {

inline std::size_t blockScratchValues(std::size_t h, std::size_t w) {
  return 2 * h * w + 2 * (h > w ? h : w);
}

namespace block_kernels {

// The row scan's 1-D Haar transform (the built-in scans' direction 0): natural places are
// the 1-D transform's layout.
bool prepareScan(BlockPlan& plan, int level);
void scanForward(const BlockPlan& plan, double* x, double* t);
void scanInverse(const BlockPlan& plan, double* x, double* t);

// The separable 2-D DCT-II, orthonormal, with the toolkit's own cosines; zigzag order (by
// u + v, the odd diagonals with the row frequency u rising, the even ones falling).
bool prepareDct(BlockPlan& plan, int level);
void dctForward(const BlockPlan& plan, double* x, double* t);
void dctInverse(const BlockPlan& plan, double* x, double* t);

// The separable Haar pyramid: pass p halves the rows of the remaining approximation block,
// then its columns (each axis while it has passes left, haarPassCount(side, level)), odd runs
// keeping their last value in place; coefficients by the pass that leaves them (the last
// approximation first), each group in column-major order of its place.
bool prepareHaar2d(BlockPlan& plan, int level);
void haar2dForward(const BlockPlan& plan, double* x, double* t);
void haar2dInverse(const BlockPlan& plan, double* x, double* t);

// The separable biorthogonal 1.5 wavelet (the filter bank of BM3D's first stage), sides powers
// of two, as many levels each way as the Haar transform pairs values at `level`: not orthonormal
// (the coarser details' rows a little longer than 1); its inverse has weights of its own. Natural
// places in column-major order.
bool prepareBior15(BlockPlan& plan, int level);
void bior15Forward(const BlockPlan& plan, double* x, double* t);
void bior15Inverse(const BlockPlan& plan, double* x, double* t);

}  // namespace block_kernels
}  // namespace brivel
