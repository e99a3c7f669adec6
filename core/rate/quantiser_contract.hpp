// SPDX-License-Identifier: BSD-3-Clause
// The call contracts of the quantiser's modules:
//   q = Brivel_Quantise(values, step, rounding)
//   values = Brivel_Dequantise(q, step, offset)
// values: a real matrix, finite, |value| / step below 2^53; q: a real matrix of whole numbers
// below 2^53 in size whose reconstructions are finite; step: one finite value > 0; rounding
// (optional, default 1/2): from 0 to 1/2; offset (optional, default 0): from -1/2 to 1/2.
#pragma once

#include <cstddef>

#include "core/base/arguments.hpp"

namespace brivel {

enum class QuantiserDirection { kQuantise, kDequantise };

struct QuantiserCall {
  QuantiserDirection direction = QuantiserDirection::kQuantise;
  const double* values = nullptr;  // count values, real
  std::size_t count = 0;
  double step = 1.0;
  double rounding = 0.5;  // quantising
  double offset = 0.0;    // dequantising
};

// A call's settings as typed values, as a host's binding reads them.
struct QuantiserSettings {
  QuantiserDirection direction = QuantiserDirection::kQuantise;
  const double* values = nullptr;
  std::size_t count = 0;
  bool stepIsScalar = true;  // the module's step and setting may be no real scalar: refused
  double step = 1.0;
  bool settingIsScalar = true;
  double setting = 0.5;  // the rounding (quantising) or the offset (dequantising)
};

struct QuantiserFault {
  enum class Kind {
    kNone,
    kNotFinite,  // a value is NaN or infinite
    kNotWhole,   // dequantising: a value is not a whole number
    kStepForm,
    kStep,      // not finite and > 0
    kTooLarge,  // |value| / step (or |q|) reaches 2^53
    kSettingForm,
    kSetting,  // the rounding or the offset out of its range
    kOverflow  // dequantising: a reconstruction is beyond the largest double
  };
  Kind kind = Kind::kNone;
  std::size_t index = 0;  // zero-based, column by column
  double value = 0.0;     // the value at fault
};

// Checks the settings, the scalars first (step, setting), then the values and the largest of
// them against the step, and fills `call`, or gives the first fault.
bool makeQuantiserCall(const QuantiserSettings& settings, QuantiserCall& call,
                       QuantiserFault& fault);

// Checks the module's call: 2 or 3 inputs, 0 or 1 outputs.
bool checkQuantiserCall(QuantiserDirection direction, int nOutputs, int nInputs,
                        const Argument* inputs, QuantiserCall& call, Message& error);

// Runs a checked call into `out` (call.count values).
void runQuantiser(const QuantiserCall& call, double* out);

}  // namespace brivel
