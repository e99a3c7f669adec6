// SPDX-License-Identifier: BSD-3-Clause
#include "core/groups/group_filter.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/haar/haar.hpp"
#include "core/haar/scans.hpp"

namespace brivel {
namespace {

// The transform across `size` rows of M values (size a power of two), in place; `t` holds
// size * M values. Haar: the 1-D Haar layout over the rows, every pass; Walsh-Hadamard:
// Sylvester's order, scaled by 1 / sqrt(size) at the end.
void across(GroupAcross kind, double* rows, std::size_t size, std::size_t M, double* t) {
  if (size < 2) {
    return;
  }
  if (kind == GroupAcross::kHaar) {
    const double root2 = std::sqrt(2.0);
    for (std::size_t length = size; length >= 2; length /= 2) {
      const std::size_t half = length / 2;
      for (std::size_t i = 0; i < half; ++i) {
        const double* const a = rows + 2 * i * M;
        const double* const b = a + M;
        double* const sum = t + i * M;
        double* const difference = t + (half + i) * M;
        for (std::size_t j = 0; j < M; ++j) {
          sum[j] = (a[j] + b[j]) / root2;
          difference[j] = (a[j] - b[j]) / root2;
        }
      }
      std::copy(t, t + length * M, rows);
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
  const double root = std::sqrt(static_cast<double>(size));
  for (std::size_t j = 0; j < size * M; ++j) {
    rows[j] /= root;
  }
}

void acrossInverse(GroupAcross kind, double* rows, std::size_t size, std::size_t M, double* t) {
  if (size < 2) {
    return;
  }
  if (kind == GroupAcross::kHadamard) {
    across(kind, rows, size, M, t);  // orthonormal and symmetric: its own inverse
    return;
  }
  const double root2 = std::sqrt(2.0);
  for (std::size_t length = 2; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    for (std::size_t i = 0; i < half; ++i) {
      const double* const a = rows + i * M;
      const double* const d = rows + (half + i) * M;
      double* const even = t + 2 * i * M;
      double* const odd = even + M;
      for (std::size_t j = 0; j < M; ++j) {
        even[j] = (a[j] + d[j]) / root2;
        odd[j] = (a[j] - d[j]) / root2;
      }
    }
    std::copy(t, t + length * M, rows);
  }
}

}  // namespace

bool PatchTransforms::prepare(const GroupStage& stage) {
  const std::size_t k = stage.patch;
  M_ = k * k;
  kindCount_ = stage.kindCount;
  directions_ = stage.directions;
  passes_ = haarPassCount(M_, 1 << 20);
  scratch_ = 2 * M_;
  for (std::size_t i = 0; i < kindCount_; ++i) {
    if (!kinds_[i].prepare(stage.kinds[i]->kind, k, k, 1 << 20)) {
      return false;
    }
    scratch_ = std::max(scratch_, kinds_[i].scratchSize());
  }
  if (directions_ == 0) {
    return true;
  }
  ScratchArray<double> table;
  if (!table.allocateUnfilled(M_ * directions_) || !index_.allocateUnfilled(M_ * directions_) ||
      !builtinScans(k, k, directions_, table.data())) {
    return false;
  }
  // A scan's one-based pixel number p counts down the columns: pixel (r, c) = ((p - 1) % k,
  // (p - 1) / k), at r * k + c in a patch.
  for (std::size_t e = 0; e < M_ * directions_; ++e) {
    const auto p = static_cast<std::size_t>(table.data()[e]) - 1;
    index_.data()[e] = (p % k) * k + p / k;
  }
  return true;
}

void PatchTransforms::forward(std::size_t candidate, const double* patch, double* coefficients,
                              double* scratch) const {
  if (candidate < kindCount_) {
    kinds_[candidate].forward(patch, false, coefficients, scratch);
    return;
  }
  const std::size_t* const index = index_.data() + (candidate - kindCount_) * M_;
  double* const read = scratch;
  for (std::size_t j = 0; j < M_; ++j) {
    read[j] = patch[index[j]];
  }
  haarAnalyse(read, M_, passes_, coefficients, scratch + M_, CpuVariant::kBaseline);
}

void PatchTransforms::inverse(std::size_t candidate, const double* coefficients, double* patch,
                              double* scratch) const {
  if (candidate < kindCount_) {
    kinds_[candidate].inverse(coefficients, false, patch, scratch);
    return;
  }
  const std::size_t* const index = index_.data() + (candidate - kindCount_) * M_;
  double* const read = scratch;
  haarSynthesise(coefficients, M_, passes_, read, scratch + M_, CpuVariant::kBaseline);
  for (std::size_t j = 0; j < M_; ++j) {
    patch[index[j]] = read[j];
  }
}

std::size_t groupScratchValues(const PatchTransforms& transforms, std::size_t groupMax) {
  return 6 * groupMax * transforms.size() + transforms.scratchSize();
}

namespace {

// The group's spectrum in candidate c: every patch's 2-D transform, then across the group.
void spectrumOf(const GroupStage& stage, const PatchTransforms& transforms, std::size_t c,
                const double* patches, std::size_t size, double* spectrum, double* t,
                double* transformScratch) {
  const std::size_t M = transforms.size();
  for (std::size_t m = 0; m < size; ++m) {
    transforms.forward(c, patches + m * M, spectrum + m * M, transformScratch);
  }
  across(stage.across, spectrum, size, M, t);
}

// Shrinks the spectrum (hard: by the threshold; Wiener: by the gains of the guide's) and
// returns the group's weight.
double shrink(const GroupStage& stage, double sigma, double* spectrum, const double* guide,
              std::size_t values) {
  const double variance = sigma * sigma;
  if (stage.wiener) {
    double energy = 0.0;
    for (std::size_t j = 0; j < values; ++j) {
      const double power = guide[j] * guide[j];
      const double gain = sigma > 0.0 ? power / (power + variance) : 1.0;
      spectrum[j] *= gain;
      energy += gain * gain;
    }
    return energy > 0.0 ? 1.0 / energy : 1.0;
  }
  const double threshold = stage.threshold * sigma;
  std::size_t kept = 0;
  for (std::size_t j = 0; j < values; ++j) {
    if (std::fabs(spectrum[j]) > threshold) {
      ++kept;
    } else {
      spectrum[j] = 0.0;
    }
  }
  return kept > 0 ? 1.0 / static_cast<double>(kept) : 1.0;
}

// The expected error of the stage's filter in a spectrum: hard thresholding's (a coefficient
// kept keeps its noise, one set to zero loses its signal, c^2 - sigma^2), or the Wiener
// filter's by its guide (sigma^2 times the sum of the gains).
double riskOf(const GroupStage& stage, double sigma, const double* spectrum, const double* guide,
              std::size_t values) {
  const double variance = sigma * sigma;
  double risk = 0.0;
  if (stage.wiener) {
    for (std::size_t j = 0; j < values; ++j) {
      const double power = guide[j] * guide[j];
      risk += sigma > 0.0 ? power / (power + variance) : 1.0;
    }
    return risk;
  }
  const double threshold = stage.threshold * sigma;
  for (std::size_t j = 0; j < values; ++j) {
    const double v = spectrum[j];
    risk += std::fabs(v) > threshold ? variance : v * v - variance;
  }
  return risk;
}

}  // namespace

double filterGroup(const GroupFilter& filter, const double* noisy, const double* guide,
                   std::size_t size, double* estimates, double* scratch) {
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
    // the sum of the weights.
    double total = 0.0;
    std::fill(estimates, estimates + values, 0.0);
    for (std::size_t c = 0; c < candidates; ++c) {
      spectrumOf(stage, transforms, c, noisy, size, current, t, transformScratch);
      if (stage.wiener) {
        spectrumOf(stage, transforms, c, guide, size, currentGuide, t, transformScratch);
      }
      const double weight = shrink(stage, sigma, current, currentGuide, values);
      acrossInverse(stage.across, current, size, M, t);
      for (std::size_t m = 0; m < size; ++m) {
        transforms.inverse(c, current + m * M, patches + m * M, transformScratch);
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
    spectrumOf(stage, transforms, c, noisy, size, current, t, transformScratch);
    if (stage.wiener) {
      spectrumOf(stage, transforms, c, guide, size, currentGuide, t, transformScratch);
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
  const double weight = shrink(stage, sigma, best, bestGuide, values);
  acrossInverse(stage.across, best, size, M, t);
  for (std::size_t m = 0; m < size; ++m) {
    transforms.inverse(chosen, best + m * M, estimates + m * M, transformScratch);
  }
  return weight;
}

}  // namespace brivel
