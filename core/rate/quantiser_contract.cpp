// SPDX-License-Identifier: BSD-3-Clause
#include "core/rate/quantiser_contract.hpp"

#include <cmath>

#include "core/rate/quantiser.hpp"
#include "core/threads/stop.hpp"

namespace brivel {
namespace {

bool failed(QuantiserFault& fault, QuantiserFault::Kind kind, std::size_t index = 0,
            double value = 0.0) {
  fault.kind = kind;
  fault.index = index;
  fault.value = value;
  return false;
}

}  // namespace

// The scalars are checked before the scan because the later tests divide or multiply by the step
// and use the setting. `call` is written only once everything has passed.
bool makeQuantiserCall(const QuantiserSettings& settings, QuantiserCall& call,
                       QuantiserFault& fault) {
  using Kind = QuantiserFault::Kind;
  fault = QuantiserFault{};
  const bool quantising = settings.direction == QuantiserDirection::kQuantise;
  if (!settings.stepIsScalar) {
    return failed(fault, Kind::kStepForm);
  }
  const double step = settings.step;
  if (!(step > 0.0) || !std::isfinite(step)) {
    return failed(fault, Kind::kStep, 0, step);
  }
  if (!settings.settingIsScalar) {
    return failed(fault, Kind::kSettingForm);
  }
  const double setting = settings.setting;
  // A NaN setting fails both comparisons and is refused. Rounding 0 gives an edge of 1, which no
  // fraction reaches, so 2.9 steps become 2. An offset of -0.5 with step 2 puts q = 3 at 5, the
  // lower edge of its plain rounding bin.
  const bool inRange =
      quantising ? setting >= 0.0 && setting <= 0.5 : setting >= -0.5 && setting <= 0.5;
  if (!inRange) {
    return failed(fault, Kind::kSetting, 0, setting);
  }
  std::size_t largestAt = 0;
  for (std::size_t i = 0; i < settings.count; ++i) {
    const double v = settings.values[i];
    if (!std::isfinite(v)) {
      return failed(fault, Kind::kNotFinite, i, v);
    }
    // Infinities were refused above; they would pass this test, as trunc leaves them unchanged.
    if (!quantising && v != std::trunc(v)) {
      return failed(fault, Kind::kNotWhole, i, v);
    }
    // Both the quotient and the reconstruction grow in size with |v|, so the checks after the loop
    // need only the largest value. Equal sizes keep the first entry.
    if (std::fabs(v) > std::fabs(settings.values[largestAt])) {
      largestAt = i;
    }
  }
  if (settings.count > 0) {
    const double largest = settings.values[largestAt];
    const double size = quantising ? std::fabs(largest) / step : std::fabs(largest);
    // The limit itself is refused, and so is a quotient that overflowed to infinity. With step
    // 1e-3, a value of 1e13 gives 1e16, above 2^53 (about 9.007e15).
    if (!(size < kQuantisedLimit)) {
      return failed(fault, Kind::kTooLarge, largestAt, largest);
    }
    // A whole number below 2^53 can still overflow once multiplied: q = 1e15 with step 1e300 has
    // no finite reconstruction.
    if (!quantising && !std::isfinite(dequantiseValue(largest, step, setting))) {
      return failed(fault, Kind::kOverflow, largestAt, largest);
    }
  }
  call.direction = settings.direction;
  call.values = settings.values;
  call.count = settings.count;
  call.step = step;
  // The one setting means rounding or offset by direction; the field that the direction does not
  // use gets its neutral value.
  call.rounding = quantising ? setting : 0.5;
  call.offset = quantising ? 0.0 : setting;
  return true;
}

bool checkQuantiserCall(QuantiserDirection direction, int nOutputs, int nInputs,
                        const Argument* inputs, QuantiserCall& call, Message& error) {
  const bool quantising = direction == QuantiserDirection::kQuantise;
  // The same checks serve both modules, so the direction picks the wording of the first and third
  // names.
  const char* const names[3] = {
      quantising ? "values (first input)" : "quantised values (first input)",
      "quantiser step (second input)",
      quantising ? "rounding (third input)" : "reconstruction offset (third input)"};
  if (nInputs > 3) {
    error.set("There are at most 3 input parameters allowed!");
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
  for (int i = 0; i < nInputs; ++i) {
    if (!checkFullDouble(inputs[i], names[i], error) || !checkMatrix(inputs[i], names[i], error)) {
      return false;
    }
  }
  if (inputs[0].isComplex) {
    error.set("The %s must be real!", names[0]);
    return false;
  }
  QuantiserSettings settings;
  settings.direction = direction;
  settings.values = inputs[0].real;
  settings.count = inputs[0].count();
  // The two scalars keep separate messages, since reading happens here but makeQuantiserCall
  // decides which fault comes first. Only the text of that fault is shown.
  Message stepError;
  settings.stepIsScalar = readRealScalar(inputs[1], names[1], settings.step, stepError);
  Message settingError;
  // The default depends on the direction, so it must be set before the optional input is read: the
  // field's own 0.5 would shift every nonzero reconstruction by half a step. With two inputs
  // settingIsScalar stays true and this default is checked like a given value.
  settings.setting = quantising ? 0.5 : 0.0;
  if (nInputs == 3) {
    settings.settingIsScalar = readRealScalar(inputs[2], names[2], settings.setting, settingError);
  }
  QuantiserFault fault;
  if (makeQuantiserCall(settings, call, fault)) {
    return true;
  }
  using Kind = QuantiserFault::Kind;
  switch (fault.kind) {
    case Kind::kNotFinite:
      error.set("The %s must be finite (entry %zu is not)!", names[0], fault.index + 1);
      break;
    case Kind::kNotWhole:
      error.set("The %s must be whole numbers (entry %zu is %.17g)!", names[0], fault.index + 1,
                fault.value);
      break;
    case Kind::kStepForm:
      error.set("%s", stepError.text());
      break;
    case Kind::kStep:
      error.set("The %s must be finite and > 0!", names[1]);
      break;
    case Kind::kTooLarge:
      if (quantising) {
        // The bound is the step times 2^53, so a step of 0.5 allows sizes below about 4.504e15.
        error.set("The %s %.4g quantises values below %.4g in size; entry %zu is %.4g!", names[1],
                  settings.step, settings.step * kQuantisedLimit, fault.index + 1, fault.value);
      } else {
        error.set("The %s must be below 2^53 in size (entry %zu is %.4g)!", names[0],
                  fault.index + 1, fault.value);
      }
      break;
    case Kind::kSettingForm:
      error.set("%s", settingError.text());
      break;
    case Kind::kSetting:
      // Both formats take exactly one name, so the argument after them fits either choice.
      error.set(quantising ? "The %s must be from 0 to 0.5!" : "The %s must be from -0.5 to 0.5!",
                names[2]);
      break;
    case Kind::kOverflow:
      error.set("The %s reconstructs entry %zu (%.4g) beyond the largest double!", names[1],
                fault.index + 1, fault.value);
      break;
    case Kind::kNone:
      break;
  }
  return false;
}

void runQuantiser(const QuantiserCall& call, double* out) {
  // In runs on the calling thread, so that a call over a huge array stops soon when asked.
  constexpr std::size_t kRun = std::size_t{1} << 16;
  // The stop request is fetched once and polled before each run as worker 0, there being no other
  // worker.
  StopRequest* const stop = currentStopRequest();
  // For 150000 values the runs are 65536, 65536 and 18928 long; an empty call does nothing.
  for (std::size_t first = 0; first < call.count; first += kRun) {
    if (shouldStop(stop, 0)) {
      // Runs already finished stay in `out` and the rest is left unwritten. Nothing is returned to
      // say so, so a caller must find out about the stop itself before using the output.
      return;
    }
    const std::size_t count = call.count - first < kRun ? call.count - first : kRun;
    if (call.direction == QuantiserDirection::kQuantise) {
      quantiseValues(call.values + first, count, call.step, call.rounding, out + first);
    } else {
      dequantiseValues(call.values + first, count, call.step, call.offset, out + first);
    }
  }
}

}  // namespace brivel
