// SPDX-License-Identifier: BSD-3-Clause
#include <cmath>
#include <limits>

#include "core/groups/group_options.hpp"

namespace brivel {
namespace {

bool failed(GroupFault& fault, GroupFault::Kind kind, std::size_t stage = 0) {
  fault.kind = kind;
  fault.stage = stage;
  return false;
}

bool whole(double value, double low, double high) {
  return value >= low && value <= high && value == std::trunc(value);
}

bool stageOf(const GroupStageOptions& o, std::size_t index, GroupStage& stage, GroupFault& fault) {
  using Kind = GroupFault::Kind;
  if (!whole(o.patch, 1, kMaxGroupPatch)) {
    return failed(fault, Kind::kPatch, index);
  }
  stage.patch = static_cast<std::size_t>(o.patch);
  if (!whole(o.step, 1, o.patch)) {
    return failed(fault, Kind::kStep, index);
  }
  stage.step = static_cast<std::size_t>(o.step);
  if (!whole(o.search, 0, kMaxGroupSearch)) {
    return failed(fault, Kind::kSearch, index);
  }
  stage.search = static_cast<std::size_t>(o.search);
  if (!whole(o.groupMax, 1, kMaxGroupSize) ||
      (static_cast<std::size_t>(o.groupMax) & (static_cast<std::size_t>(o.groupMax) - 1)) != 0) {
    return failed(fault, Kind::kGroupMax, index);
  }
  stage.groupMax = static_cast<std::size_t>(o.groupMax);
  if (!(o.match >= 0) || !std::isfinite(o.match)) {
    return failed(fault, Kind::kMatch, index);
  }
  stage.limit = o.match * static_cast<double>(stage.patch * stage.patch);
  if (!whole(o.kinds, 0, static_cast<double>((std::size_t{1} << kBlockKindCount) - 1))) {
    return failed(fault, Kind::kKinds, index);
  }
  const auto bits = static_cast<std::size_t>(o.kinds);
  stage.kindCount = 0;
  for (std::size_t i = 0; i < kBlockKindCount; ++i) {
    if ((bits >> i & 1u) == 0) {
      continue;
    }
    if (!kBlockKinds[i].groups) {
      return failed(fault, Kind::kKinds, index);
    }
    if (!kindFits(kBlockKinds[i], stage.patch, stage.patch)) {
      return failed(fault, Kind::kPatch, index);
    }
    stage.kinds[stage.kindCount++] = &kBlockKinds[i];
  }
  if (!whole(o.directions, 0, kMaxGroupDirections)) {
    return failed(fault, Kind::kDirections, index);
  }
  stage.directions = static_cast<std::size_t>(o.directions);
  if (stage.candidates() == 0) {
    return failed(fault, Kind::kNoCandidate, index);
  }
  if (o.across != 0 && o.across != 1) {
    return failed(fault, Kind::kAcross, index);
  }
  stage.across = o.across == 1 ? GroupAcross::kHadamard : GroupAcross::kHaar;
  if (!(o.threshold >= 0) || !std::isfinite(o.threshold)) {
    return failed(fault, Kind::kThreshold, index);
  }
  stage.threshold = o.threshold;
  if (!(o.kaiser >= 0) || !std::isfinite(o.kaiser)) {
    return failed(fault, Kind::kKaiser, index);
  }
  stage.kaiser = o.kaiser;
  stage.combine = o.combine == 1;
  stage.wiener = index == 1;
  return true;
}

}  // namespace

bool makeGroupCall(const GroupSettings& settings, GroupCall& call, GroupFault& fault) {
  using Kind = GroupFault::Kind;
  fault = GroupFault{};
  const GroupOptions& o = settings.options;
  if (settings.channels != 1 && settings.channels != 3) {
    return failed(fault, Kind::kChannels);
  }
  if (!(o.sigma >= 0) || !std::isfinite(o.sigma)) {
    return failed(fault, Kind::kSigma);
  }
  if (o.stages != 1 && o.stages != 2) {
    return failed(fault, Kind::kStages);
  }
  if (o.sharedGroups && settings.channels != 3) {
    return failed(fault, Kind::kSharedGroups);
  }
  call.stageCount = o.stages == 2 ? 2 : 1;
  const GroupStageOptions* const given[2] = {&o.hard, &o.wiener};
  std::size_t largest = 1;
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    if (!stageOf(*given[s], s, call.stages[s], fault)) {
      return false;
    }
    if (settings.height < call.stages[s].patch || settings.width < call.stages[s].patch) {
      return failed(fault, Kind::kSmall, s);
    }
    largest = call.stages[s].patch > largest ? call.stages[s].patch : largest;
  }
  // A patch's sum of squared differences of values of at most this size stays far inside the
  // double range, and so do the transforms and the estimates of the first stage.
  const double bound =
      std::sqrt(std::numeric_limits<double>::max()) / (64.0 * static_cast<double>(largest));
  for (std::size_t c = 0; c < settings.channels; ++c) {
    for (std::size_t x = 0; x < settings.width; ++x) {
      for (std::size_t y = 0; y < settings.height; ++y) {
        const double v =
            settings.picture[y * settings.row + x * settings.column + c * settings.channel];
        if (!std::isfinite(v) || std::fabs(v) > bound) {
          fault.row = y;
          fault.column = x;
          fault.plane = c;
          fault.bound = bound;
          return failed(fault, std::isfinite(v) ? Kind::kTooLarge : Kind::kNotFinite);
        }
      }
    }
  }
  call.picture = settings.picture;
  call.height = settings.height;
  call.width = settings.width;
  call.channels = settings.channels;
  call.row = settings.row;
  call.column = settings.column;
  call.channel = settings.channel;
  call.sharedGroups = o.sharedGroups;
  call.sigma = o.sigma;
  return true;
}

}  // namespace brivel
