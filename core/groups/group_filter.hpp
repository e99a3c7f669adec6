// SPDX-License-Identifier: BSD-3-Clause
// A group's collaborative filter: its patches through a stage's 2-D transform and the
// transform across the group, shrunk, and back.
//
// A patch is k-by-k, row by row (pixel (r, c) at r * k + c). The whole-block kinds transform
// it as the column-major block it is when read the other way (the same transform of the
// patch's transpose), the separable ones and the 2-D Haar pyramid leaving their coefficients
// at their natural places;
// the directions read it along the built-in scans' columns, whose pixel numbers count down
// the patch's columns.
//
// The kernels are always inlined, so that the grouped denoiser's tile kernel compiles them
// with each CPU variant's instruction set; every sum runs in the order written, so every
// variant gives the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/base/cpu_variant.hpp"
#include "core/base/platform.hpp"
#include "core/blocks/block_transform.hpp"
#include "core/blocks/dct_kernels.hpp"
#include "core/blocks/haar2d_kernels.hpp"
#include "core/groups/group_options.hpp"
#include "core/haar/haar.hpp"
#include "core/memory/scratch.hpp"

namespace brivel {

// A stage's candidate 2-D transforms of a patch: its kinds, then its directions.
class PatchTransforms {
 public:
  bool prepare(const GroupStage& stage);

  std::size_t count() const { return kindCount_ + directions_; }
  std::size_t size() const { return M_; }
  // Doubles of scratch forward and inverse need.
  std::size_t scratchSize() const { return scratch_; }

  template <CpuVariant V>
  BRIVEL_INLINE void forward(std::size_t candidate, const double* patch, double* coefficients,
                             double* scratch) const {
    if (candidate < kindCount_) {
      if (separable_[candidate]) {
        dctForwardNatural<vectorDoubles(V)>(bases_[candidate], patch, coefficients, scratch);
      } else if (pyramid_[candidate]) {
        const BlockPlan& plan = kinds_[candidate].plan();
        std::copy(patch, patch + M_, coefficients);
        haar2d_kernels::forward(plan.h, plan.w, plan.passesDown, plan.passesAcross, coefficients,
                                scratch);
      } else {
        kinds_[candidate].forward(patch, false, coefficients, scratch);
      }
      return;
    }
    const std::size_t* const index = index_.data() + (candidate - kindCount_) * M_;
    double* const read = scratch;
    for (std::size_t j = 0; j < M_; ++j) {
      read[j] = patch[index[j]];
    }
    haarAnalyse(read, M_, passes_, coefficients, scratch + M_, V);
  }

  template <CpuVariant V>
  BRIVEL_INLINE void inverse(std::size_t candidate, const double* coefficients, double* patch,
                             double* scratch) const {
    if (candidate < kindCount_) {
      if (separable_[candidate]) {
        dctInverseNatural<vectorDoubles(V)>(bases_[candidate], coefficients, patch, scratch);
      } else if (pyramid_[candidate]) {
        const BlockPlan& plan = kinds_[candidate].plan();
        std::copy(coefficients, coefficients + M_, patch);
        haar2d_kernels::inverse(plan.h, plan.w, plan.passesDown, plan.passesAcross, patch, scratch);
      } else {
        kinds_[candidate].inverse(coefficients, false, patch, scratch);
      }
      return;
    }
    const std::size_t* const index = index_.data() + (candidate - kindCount_) * M_;
    double* const read = scratch;
    haarSynthesise(coefficients, M_, passes_, read, scratch + M_, V);
    for (std::size_t j = 0; j < M_; ++j) {
      patch[index[j]] = read[j];
    }
  }

 private:
  std::size_t M_ = 0;
  std::size_t kindCount_ = 0;
  std::size_t directions_ = 0;
  std::size_t passes_ = 0;
  std::size_t scratch_ = 0;
  BlockTransform kinds_[kMaxGroupKinds];
  // Through its bases, or the Haar pyramid's passes, coefficients at their natural places.
  bool separable_[kMaxGroupKinds] = {};
  bool pyramid_[kMaxGroupKinds] = {};
  DctBases bases_[kMaxGroupKinds] = {};
  ScratchArray<std::size_t> index_;  // directions: M each, the patch's place read j-th
};

// What a group's filtering needs beside its patches: its stage, transforms, sigma.
struct GroupFilter {
  const GroupStage* stage = nullptr;
  const PatchTransforms* transforms = nullptr;
  double sigma = 0.0;
};

// Doubles of a worker's scratch for groups of at most `groupMax` patches of `transforms`.
inline std::size_t groupScratchValues(const PatchTransforms& transforms, std::size_t groupMax) {
  return 6 * groupMax * transforms.size() + transforms.scratchSize();
}

namespace group_kernels {

// 1 / sqrt 2, rounded once: the transform across a group multiplies by it (a division costs
// several multiplications' time).
inline const double kHalfRoot2 = 1.0 / std::sqrt(2.0);

// The transform across `size` rows of M values (size a power of two), in place; `t` holds
// size * M values. Haar: the 1-D Haar layout over the rows, every pass (a pair's sum and
// difference, each times kHalfRoot2); Walsh-Hadamard: Sylvester's order, times
// 1 / sqrt(size) at the end.
BRIVEL_INLINE void across(GroupAcross kind, double* rows, std::size_t size, std::size_t M,
                          double* t) {
  if (size < 2) {
    return;
  }
  if (kind == GroupAcross::kHaar) {
    const double scale = kHalfRoot2;
    // Each pass from one buffer to the other, its details straight to their places.
    double* from = rows;
    double* to = t;
    for (std::size_t length = size; length >= 2; length /= 2) {
      const std::size_t half = length / 2;
      for (std::size_t i = 0; i < half; ++i) {
        const double* const a = from + 2 * i * M;
        const double* const b = a + M;
        double* const sum = to + i * M;
        double* const difference = to + (half + i) * M;
        for (std::size_t j = 0; j < M; ++j) {
          sum[j] = (a[j] + b[j]) * scale;
          difference[j] = (a[j] - b[j]) * scale;
        }
      }
      if (to != rows) {
        std::copy(to + half * M, to + length * M, rows + half * M);
      }
      std::swap(from, to);
    }
    if (from != rows) {
      std::copy(from, from + M, rows);
    }
    return;
  }
  for (std::size_t h = 1; h < size; h *= 2) {
    for (std::size_t i = 0; i < size; i += 2 * h) {
      for (std::size_t k = i; k < i + h; ++k) {
        double* const a = rows + k * M;
        double* const b = rows + (k + h) * M;
        for (std::size_t j = 0; j < M; ++j) {
          const double x = a[j];
          const double y = b[j];
          a[j] = x + y;
          b[j] = x - y;
        }
      }
    }
  }
  const double scale = 1.0 / std::sqrt(static_cast<double>(size));
  for (std::size_t j = 0; j < size * M; ++j) {
    rows[j] *= scale;
  }
}

BRIVEL_INLINE void acrossInverse(GroupAcross kind, double* rows, std::size_t size, std::size_t M,
                                 double* t) {
  if (size < 2) {
    return;
  }
  if (kind == GroupAcross::kHadamard) {
    across(kind, rows, size, M, t);  // orthonormal and symmetric: its own inverse
    return;
  }
  const double scale = kHalfRoot2;
  for (std::size_t length = 2; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    for (std::size_t i = 0; i < half; ++i) {
      const double* const a = rows + i * M;
      const double* const d = rows + (half + i) * M;
      double* const even = t + 2 * i * M;
      double* const odd = even + M;
      for (std::size_t j = 0; j < M; ++j) {
        even[j] = (a[j] + d[j]) * scale;
        odd[j] = (a[j] - d[j]) * scale;
      }
    }
    std::copy(t, t + length * M, rows);
  }
}

// The group's spectrum in candidate c: every patch's 2-D transform, then across the group.
template <CpuVariant V>
BRIVEL_INLINE void spectrumOf(const GroupStage& stage, const PatchTransforms& transforms,
                              std::size_t c, const double* patches, std::size_t size,
                              double* spectrum, double* t, double* transformScratch) {
  const std::size_t M = transforms.size();
  for (std::size_t m = 0; m < size; ++m) {
    transforms.forward<V>(c, patches + m * M, spectrum + m * M, transformScratch);
  }
  across(stage.across, spectrum, size, M, t);
}

// A group's sums over its values run in four interleaved sums (value j into sum j % 4, each
// in order), added as (s0 + s1) + (s2 + s3): the same on every CPU variant, and four
// additions at a time rather than one after another.
struct FourSums {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  BRIVEL_INLINE double total() const { return (s[0] + s[1]) + (s[2] + s[3]); }
};

// Shrinks the spectrum (hard: by the threshold; Wiener: by the gains of the guide's) and
// returns what is left of it: the coefficients kept, or the sum of the squared gains.
BRIVEL_INLINE double shrink(const GroupStage& stage, double sigma, double* spectrum,
                            const double* guide, std::size_t values) {
  const double variance = sigma * sigma;
  if (stage.wiener) {
    FourSums energy;
    for (std::size_t j = 0; j < values; ++j) {
      const double power = guide[j] * guide[j];
      const double gain = sigma > 0.0 ? power / (power + variance) : 1.0;
      spectrum[j] *= gain;
      energy.s[j % 4] += gain * gain;
    }
    return energy.total();
  }
  const double threshold = stage.threshold * sigma;
  std::size_t kept = 0;
  for (std::size_t j = 0; j < values; ++j) {
    const bool keep = std::fabs(spectrum[j]) > threshold;
    kept += keep ? 1 : 0;
    spectrum[j] = keep ? spectrum[j] : 0.0;
  }
  return static_cast<double>(kept);
}

// A group's weight from what is left of it: 1 over it, 1 when nothing is.
BRIVEL_INLINE double weightOf(double left) { return left > 0.0 ? 1.0 / left : 1.0; }

// The expected error of the stage's filter in a spectrum: hard thresholding's (a coefficient
// kept keeps its noise, one set to zero loses its signal, c^2 - sigma^2), or the Wiener
// filter's by its guide (sigma^2 times the sum of the gains).
BRIVEL_INLINE double riskOf(const GroupStage& stage, double sigma, const double* spectrum,
                            const double* guide, std::size_t values) {
  const double variance = sigma * sigma;
  FourSums risk;
  if (stage.wiener) {
    for (std::size_t j = 0; j < values; ++j) {
      const double power = guide[j] * guide[j];
      risk.s[j % 4] += sigma > 0.0 ? power / (power + variance) : 1.0;
    }
    return risk.total();
  }
  const double threshold = stage.threshold * sigma;
  for (std::size_t j = 0; j < values; ++j) {
    const double v = spectrum[j];
    risk.s[j % 4] += std::fabs(v) > threshold ? variance : v * v - variance;
  }
  return risk.total();
}

}  // namespace group_kernels

// Filters a group of `size` patches (a power of two), `noisy` size * M values, and for the
// Wiener stage `guide` the first estimate's patches at the same places; leaves the estimates
// in `estimates` and returns the group's weight (1 over what is left of it; of every
// candidate's estimate pasted, the sum of their weights).
template <CpuVariant V>
BRIVEL_INLINE double filterGroup(const GroupFilter& filter, const double* noisy,
                                 const double* guide, std::size_t size, double* estimates,
                                 double* scratch) {
  using namespace group_kernels;
  const GroupStage& stage = *filter.stage;
  const PatchTransforms& transforms = *filter.transforms;
  const std::size_t M = transforms.size();
  const std::size_t values = size * M;
  double* current = scratch;
  double* best = current + values;
  double* currentGuide = best + values;
  double* bestGuide = currentGuide + values;
  double* const t = bestGuide + values;
  double* const patches = t + values;
  double* const transformScratch = patches + values;
  const double sigma = filter.sigma;
  const std::size_t candidates = transforms.count();
  if (stage.combine && candidates > 1) {
    // Every candidate's estimate, pasted with its weight: their weighted mean a patch, with
    // the sum of the weights as the group's.
    double total = 0.0;
    std::fill(estimates, estimates + values, 0.0);
    for (std::size_t c = 0; c < candidates; ++c) {
      spectrumOf<V>(stage, transforms, c, noisy, size, current, t, transformScratch);
      if (stage.wiener) {
        spectrumOf<V>(stage, transforms, c, guide, size, currentGuide, t, transformScratch);
      }
      const double weight = weightOf(shrink(stage, sigma, current, currentGuide, values));
      acrossInverse(stage.across, current, size, M, t);
      for (std::size_t m = 0; m < size; ++m) {
        transforms.inverse<V>(c, current + m * M, patches + m * M, transformScratch);
      }
      for (std::size_t j = 0; j < values; ++j) {
        estimates[j] += weight * patches[j];
      }
      total += weight;
    }
    for (std::size_t j = 0; j < values; ++j) {
      estimates[j] /= total;
    }
    return total;
  }
  std::size_t chosen = 0;
  double bestRisk = 0.0;
  for (std::size_t c = 0; c < candidates; ++c) {
    spectrumOf<V>(stage, transforms, c, noisy, size, current, t, transformScratch);
    if (stage.wiener) {
      spectrumOf<V>(stage, transforms, c, guide, size, currentGuide, t, transformScratch);
    }
    if (candidates > 1) {
      const double risk = riskOf(stage, sigma, current, currentGuide, values);
      if (c > 0 && !(risk < bestRisk)) {
        continue;
      }
      bestRisk = risk;
    }
    chosen = c;
    std::swap(current, best);
    std::swap(currentGuide, bestGuide);
  }
  const double weight = weightOf(shrink(stage, sigma, best, bestGuide, values));
  acrossInverse(stage.across, best, size, M, t);
  for (std::size_t m = 0; m < size; ++m) {
    transforms.inverse<V>(chosen, best + m * M, estimates + m * M, transformScratch);
  }
  return weight;
}

}  // namespace brivel
