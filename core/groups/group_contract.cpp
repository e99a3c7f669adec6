// SPDX-License-Identifier: BSD-3-Clause
#include <cmath>
#include <limits>

#include "core/groups/group_defaults.hpp"
#include "core/groups/group_options.hpp"

namespace brivel {
namespace {

// Records what went wrong and returns false, so that a check can fail in a single return
// statement. Faults of the call as a whole leave `stage` at 0, which is also the first stage's
// index, so `stage` means something only for the kinds that concern a stage.
bool failed(GroupFault& fault, GroupFault::Kind kind, std::size_t stage = 0) {
  fault.kind = kind;
  fault.stage = stage;
  return false;
}

// NaN fails the comparisons and an infinity fails against a finite bound, so a value that passes
// can be cast to std::size_t without undefined behaviour. The casts in stageOf rely on this and
// come after the check.
bool whole(double value, double low, double high) {
  return value >= low && value <= high && value == std::trunc(value);
}

// Turns one stage's options, all doubles, into the typed stage the filter reads, stopping at the
// first value that fails. The order matters: the step's range, the match limit and the fit of the
// kinds all use the patch checked first. On failure `stage` is left partly filled.
bool stageOf(const GroupStageOptions& o, std::size_t index, GroupStage& stage, GroupFault& fault) {
  using Kind = GroupFault::Kind;
  if (!whole(o.patch, 1, kMaxGroupPatch)) {
    return failed(fault, Kind::kPatch, index);
  }
  stage.patch = static_cast<std::size_t>(o.patch);
  // The step's upper bound is the patch's own side, so neighbouring patches touch or overlap and
  // leave no gap between them.
  if (!whole(o.step, 1, o.patch)) {
    return failed(fault, Kind::kStep, index);
  }
  stage.step = static_cast<std::size_t>(o.step);
  if (!whole(o.search, 0, kMaxGroupSearch)) {
    return failed(fault, Kind::kSearch, index);
  }
  stage.search = static_cast<std::size_t>(o.search);
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
  // fails. The transform across a group halves its length down to 1 and needs this. The range
  // check runs first, so the subtraction never starts from 0.
  if (!whole(o.groupMax, 1, kMaxGroupSize) ||
      (static_cast<std::size_t>(o.groupMax) & (static_cast<std::size_t>(o.groupMax) - 1)) != 0) {
    return failed(fault, Kind::kGroupMax, index);
  }
  stage.groupMax = static_cast<std::size_t>(o.groupMax);
  if (!(o.match >= 0) || !std::isfinite(o.match)) {
    return failed(fault, Kind::kMatch, index);
  }
  // The match is given per pixel and the limit is for a whole patch's sum: a match of 2500 with
  // 8-by-8 patches gives 2500 * 64 = 160000.
  stage.limit = o.match * static_cast<double>(stage.patch * stage.patch);
  // The largest value has one bit set for each entry of the table of kinds, so a bit beyond the
  // table is refused here.
  if (!whole(o.kinds, 0, static_cast<double>((std::size_t{1} << kBlockKindCount) - 1))) {
    return failed(fault, Kind::kKinds, index);
  }
  const auto bits = static_cast<std::size_t>(o.kinds);
  stage.kindCount = 0;
  // Bit i selects entry i of the table: 10 is 2 + 8, so entries 1 and 3 are taken, in table order.
  // That order is also the candidates' order in PatchTransforms. The stage keeps pointers into the
  // table, not copies.
  for (std::size_t i = 0; i < kBlockKindCount; ++i) {
    if ((bits >> i & 1u) == 0) {
      continue;
    }
    if (!kBlockKinds[i].groups) {
      return failed(fault, Kind::kKinds, index);
    }
    // A kind that cannot take this patch size is reported as a fault of the patch, which is why
    // the patch's message also mentions its kinds.
    if (!kindFits(kBlockKinds[i], stage.patch, stage.patch)) {
      return failed(fault, Kind::kPatch, index);
    }
    stage.kinds[stage.kindCount++] = &kBlockKinds[i];
  }
  if (!whole(o.directions, 0, kMaxGroupDirections)) {
    return failed(fault, Kind::kDirections, index);
  }
  stage.directions = static_cast<std::size_t>(o.directions);
  // The filter needs at least one 2-D transform to choose from, so no kinds together with no
  // directions is refused. This has to follow the setting of both counts.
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
  // Kept as a multiple of sigma; the filter multiplies the two when it shrinks a spectrum. The
  // Wiener stage shrinks by gains instead, but its threshold must still pass the check.
  stage.threshold = o.threshold;
  if (!(o.kaiser >= 0) || !std::isfinite(o.kaiser)) {
    return failed(fault, Kind::kKaiser, index);
  }
  stage.kaiser = o.kaiser;
  stage.combine = o.combine == 1;
  // The stage's place decides its filter: the first thresholds, the second takes its gains from
  // the first one's estimate.
  stage.wiener = index == 1;
  return true;
}

}  // namespace

// Checks settings that may come from any memory layout, whole picture or part, and fills `call`
// from them. On false, `fault` tells why and `call` may be partly written, so it must not be used.
bool makeGroupCall(const GroupSettings& settings, GroupCall& call, GroupFault& fault) {
  using Kind = GroupFault::Kind;
  // Clears what an earlier call may have left, so a success ends with a fresh fault.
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
  // Only the stages that will run are checked: with one stage, the Wiener options are never looked
  // at here.
  for (std::size_t s = 0; s < call.stageCount; ++s) {
    if (!stageOf(*given[s], s, call.stages[s], fault)) {
      return false;
    }
    // The picture handed over must itself hold a patch, even when it is a part of a larger one.
    if (settings.height < call.stages[s].patch || settings.width < call.stages[s].patch) {
      return failed(fault, Kind::kSmall, s);
    }
    largest = call.stages[s].patch > largest ? call.stages[s].patch : largest;
  }
  // A patch's sum of squared differences of values of at most this size stays far inside the
  // double range, and so do the transforms and the estimates of the first stage.
  const double bound =
      std::sqrt(std::numeric_limits<double>::max()) / (64.0 * static_cast<double>(largest));
  // The scan goes down the columns, then across, then through the channels, so the fault names the
  // first bad entry in that order. The strides may describe any layout. With k the largest patch
  // side, two values within the bound differ by at most twice it, so k * k squared differences sum
  // to at most 4 / 4096, or 1 / 1024, of the largest double.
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
  // A part of a larger picture: inside it, the output inside the part with its halo (up to
  // the whole's edges) around it.
  const bool part = settings.wholeHeight != 0;
  // The whole's height alone tells whether this is a part, and the output's height alone whether
  // an output region was given; the matching width is then taken as it stands. Without them, both
  // default to the picture's own size.
  const std::size_t wholeHeight = part ? settings.wholeHeight : settings.height;
  const std::size_t wholeWidth = part ? settings.wholeWidth : settings.width;
  const std::size_t outHeight = settings.outHeight != 0 ? settings.outHeight : settings.height;
  const std::size_t outWidth = settings.outHeight != 0 ? settings.outWidth : settings.width;
  // Taken only now, once the stages in `call` are filled and checked.
  const std::size_t halo = groupHalo(call);
  // Checks one axis. With a whole of 100, a part of 50 from 20, an output of 30 at 10 within it
  // and a halo of 8, the output spans 30 to 60 and needs 22 to 68; the part spans 20 to 70, so it
  // passes.
  const auto covers = [halo](std::size_t start, std::size_t length, std::size_t whole,
                             std::size_t out, std::size_t outLength) {
    // The comparisons subtract rather than add, each after the test that keeps its difference from
    // going below zero, so huge values cannot wrap around and pass. For a whole picture they leave
    // 0 as the only valid start.
    if (start > whole || length > whole - start || outLength == 0 || out > length ||
        outLength > length - out) {
      return false;
    }
    const std::size_t first = start + out;
    const std::size_t end = first + outLength;
    // The halo is cut off at the whole's edges: an output starting at 4 with a halo of 8 needs
    // pixels from 0, not from a wrapped negative number.
    const std::size_t need = first > halo ? first - halo : 0;
    const std::size_t needEnd = whole - end > halo ? end + halo : whole;
    return start <= need && start + length >= needEnd;
  };
  if (!covers(settings.top, settings.height, wholeHeight, settings.outTop, outHeight) ||
      !covers(settings.left, settings.width, wholeWidth, settings.outLeft, outWidth) ||
      (part && (wholeHeight < largest || wholeWidth < largest))) {
    return failed(fault, Kind::kRegion);
  }
  call.wholeHeight = wholeHeight;
  call.wholeWidth = wholeWidth;
  call.top = settings.top;
  call.left = settings.left;
  call.outTop = settings.outTop;
  call.outLeft = settings.outLeft;
  call.outHeight = outHeight;
  call.outWidth = outWidth;
  // The call borrows the pixels rather than copying them, so the picture must outlive it.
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

namespace brivel {
namespace {

// In the order of the inputs, so a message about inputs[i] uses entry i.
constexpr const char* kGroupNames[6] = {"picture (first input)",      "sigma (second input)",
                                        "stages (third input)",       "hard stage (fourth input)",
                                        "Wiener stage (fifth input)", "shared (sixth input)"};

// A stage's eleven values, as group_default::stageOf reads them.
bool readStage(const Argument& given, const char* what, GroupStageOptions& stage, Message& error) {
  if (!checkFullDouble(given, what, error)) {
    return false;
  }
  if (given.isComplex || given.count() != group_default::kStageFields) {
    error.set("The %s must be %zu real values!", what, group_default::kStageFields);
    return false;
  }
  // NaN is refused here by its place among the values. The combine value has no check of its own
  // later, and a NaN there would simply read as not 1.
  for (std::size_t i = 0; i < group_default::kStageFields; ++i) {
    if (std::isnan(given.real[i])) {
      error.set("The %s must not hold NaN (value %zu is)!", what, i + 1);
      return false;
    }
  }
  stage = group_default::stageOf(given.real);
  return true;
}

}  // namespace

// Reads the host's inputs into GroupSettings, lets makeGroupCall judge them, and turns its fault
// into a message naming the input and value. Optional inputs that are absent or empty keep their
// defaults.
bool checkGroupCall(int nOutputs, int nInputs, const Argument* inputs, GroupCall& call,
                    Message& error) {
  if (nInputs > 6) {
    error.set("There are at most 6 input parameters allowed!");
    return false;
  }
  if (nInputs < 2) {
    error.set("There are at least 2 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  const Argument& picture = inputs[0];
  if (!checkFullDouble(picture, kGroupNames[0], error)) {
    return false;
  }
  if (picture.isComplex) {
    error.set("The %s must be real!", kGroupNames[0]);
    return false;
  }
  // `cols` counts the columns of all pages together: an H-by-5-by-3 picture has 15, and 15 / 5
  // gives 3 pages. A picture without columns gets 0 pages, which avoids the division and is
  // refused below.
  const std::size_t pages = picture.columns == 0 ? 0 : picture.cols / picture.columns;
  if (picture.dimensions > 3 || (pages != 1 && pages != 3) || picture.count() == 0) {
    error.set("The %s must be an H-by-W or H-by-W-by-3 array!", kGroupNames[0]);
    return false;
  }
  GroupSettings settings;
  settings.picture = picture.real;
  settings.height = picture.rows;
  settings.width = picture.columns;
  settings.channels = pages;
  // Column-major strides: in a 4-by-5 picture, row 1, column 2 of channel 1, counted from 0, lies
  // at 1 + 2 * 4 + 1 * 20 = 29.
  settings.row = 1;
  settings.column = picture.rows;
  settings.channel = picture.rows * picture.columns;
  GroupOptions& o = settings.options;
  if (!readRealScalar(inputs[1], kGroupNames[1], o.sigma, error)) {
    return false;
  }
  // Checked before the defaults are chosen, because sigma selects between the ordinary stages and
  // those for strong noise.
  if (!(o.sigma >= 0) || !std::isfinite(o.sigma)) {
    error.set("The %s must be a finite number >= 0!", kGroupNames[1]);
    return false;
  }
  // Empty or absent stages take the toolkit's own at this sigma.
  group_default::stagesFor(group_default::kGroups, o.sigma, o);
  if (nInputs >= 3 && inputs[2].count() > 0 &&
      !readRealScalar(inputs[2], kGroupNames[2], o.stages, error)) {
    return false;
  }
  if (nInputs >= 4 && inputs[3].count() > 0 &&
      !readStage(inputs[3], kGroupNames[3], o.hard, error)) {
    return false;
  }
  // A Wiener stage that is given is read, and must have the right form, even when only one stage
  // is asked for.
  if (nInputs >= 5 && inputs[4].count() > 0 &&
      !readStage(inputs[4], kGroupNames[4], o.wiener, error)) {
    return false;
  }
  if (nInputs >= 6 && inputs[5].count() > 0) {
    double shared = 0.0;
    if (!readRealScalar(inputs[5], kGroupNames[5], shared, error)) {
      return false;
    }
    if (shared != 0.0 && shared != 1.0) {
      error.set("The %s must be 0 or 1!", kGroupNames[5]);
      return false;
    }
    o.sharedGroups = shared == 1.0;
  }
  GroupFault fault;
  if (makeGroupCall(settings, call, fault)) {
    return true;
  }
  using Kind = GroupFault::Kind;
  // Chosen before the switch for the messages that name a stage; the others ignore it.
  const char* const stage = fault.stage == 0 ? kGroupNames[3] : kGroupNames[4];
  switch (fault.kind) {
    case Kind::kStages:
      error.set("The %s must be 1 or 2!", kGroupNames[2]);
      break;
    case Kind::kSharedGroups:
      error.set("The %s takes an H-by-W-by-3 picture!", kGroupNames[5]);
      break;
    case Kind::kPatch:
      error.set(
          "The %s's patch (value 1) must be a whole number from 1 to %zu that its kinds "
          "take!",
          stage, kMaxGroupPatch);
      break;
    case Kind::kStep:
      error.set("The %s's step (value 2) must be a whole number from 1 to its patch!", stage);
      break;
    case Kind::kSearch:
      error.set("The %s's search (value 3) must be a whole number from 0 to %zu!", stage,
                kMaxGroupSearch);
      break;
    case Kind::kGroupMax:
      error.set("The %s's group size (value 4) must be a power of two from 1 to %zu!", stage,
                kMaxGroupSize);
      break;
    case Kind::kMatch:
      error.set("The %s's match (value 5) must be a finite number >= 0!", stage);
      break;
    case Kind::kKinds:
      error.set("The %s's kinds (value 6) must be a sum of the bits of kinds that group!", stage);
      break;
    case Kind::kDirections:
      error.set("The %s's directions (value 7) must be a whole number from 0 to %zu!", stage,
                kMaxGroupDirections);
      break;
    case Kind::kNoCandidate:
      error.set("The %s needs a kind (value 6) or directions (value 7)!", stage);
      break;
    case Kind::kAcross:
      error.set("The %s's transform across (value 8) must be 0 (Haar) or 1 (Walsh-Hadamard)!",
                stage);
      break;
    case Kind::kThreshold:
      error.set("The %s's threshold (value 9) must be a finite number >= 0!", stage);
      break;
    case Kind::kKaiser:
      error.set("The %s's Kaiser window (value 10) must be a finite number >= 0!", stage);
      break;
    case Kind::kSmall:
      error.set("The %s must be at least a patch of the %s in size!", kGroupNames[0], stage);
      break;
    // Positions are counted from 0 in the fault and from 1 in the message, as the hosts' users
    // index arrays.
    case Kind::kNotFinite:
      error.set("The %s must be finite (entry (%zu, %zu, %zu) is not)!", kGroupNames[0],
                fault.row + 1, fault.column + 1, fault.plane + 1);
      break;
    case Kind::kTooLarge:
      error.set("The %s must be at most %.4g in size (entry (%zu, %zu, %zu) is not)!",
                kGroupNames[0], fault.bound, fault.row + 1, fault.column + 1, fault.plane + 1);
      break;
    // Channels and sigma have already been checked above with messages of their own, so these
    // kinds share a general one.
    case Kind::kChannels:
    case Kind::kSigma:
    case Kind::kRegion:
    case Kind::kNone:
      error.set("The grouped denoiser's settings are not valid!");
      break;
  }
  return false;
}

}  // namespace brivel
