// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/codec_contract.hpp"

#include <cmath>
#include <cstring>

#include "core/base/truncate.hpp"
#include "core/blocks/block_contract.hpp"
#include "core/codec/candidates.hpp"
#include "core/codec/codec_settings.hpp"
#include "core/grid/paste_contract.hpp"
#include "core/rate/quantiser.hpp"

namespace brivel::codec {
namespace {

bool fail(EncodeFault& fault, EncodeFault::Kind kind, std::size_t index = 0) {
  fault.kind = kind;
  fault.index = index;
  return false;
}

bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

constexpr const char* kNames[9] = {
    "picture (first input)",      "table (second input)",    "patch size (third input)",
    "level (fourth input)",       "quantiser (fifth input)", "choice (sixth input)",
    "candidates (seventh input)", "samples (eighth input)",  "colour (ninth input)"};

}  // namespace

bool makeEncodeCall(const EncodeSettings& settings, EncodeCall& call, EncodeFault& fault) {
  using Kind = EncodeFault::Kind;
  fault = EncodeFault{};
  if (settings.channels != 1 && settings.channels != 3) {
    return fail(fault, Kind::kChannels);
  }
  if (settings.options.opponent && settings.channels != 3) {
    return fail(fault, Kind::kOpponent);
  }
  // The patch: as given, or square from the table's rows, or the default.
  std::size_t h = settings.options.patchHeight;
  std::size_t w = settings.options.patchWidth;
  if (h == 0) {
    h = w = settings.table != nullptr ? patchSide(settings.tableRows)
                                      : static_cast<std::size_t>(codec_setting::kPatch);
  }
  if (h < 1 || w < 1 || h > kMaxPatchSide || w > kMaxPatchSide) {
    return fail(fault, Kind::kPatch);
  }
  const std::size_t M = h * w;
  if (!isWhole(settings.options.directions) || settings.options.directions < 1 ||
      settings.options.directions > static_cast<double>(kMaxDirections)) {
    return fail(fault, Kind::kDirections);
  }
  const auto D = static_cast<std::size_t>(settings.options.directions);
  if (settings.table != nullptr && settings.tableRows != M) {
    return fail(fault, Kind::kTableRows);
  }
  for (std::size_t c = 0; c < settings.channels; ++c) {
    if (!(settings.steps[c] > 0.0 && settings.steps[c] <= kLargestStep)) {
      return fail(fault, Kind::kStep, c);
    }
  }
  if (!(settings.options.rounding >= 0.0 && settings.options.rounding <= 0.5)) {
    return fail(fault, Kind::kRounding);
  }
  if (!(settings.options.offset >= -0.5 && settings.options.offset <= 0.5)) {
    return fail(fault, Kind::kOffset);
  }
  if (settings.options.choice != codec_setting::kChoiceEnergy &&
      settings.options.choice != codec_setting::kChoiceRateDistortion) {
    return fail(fault, Kind::kChoice);
  }
  if (!(settings.options.lambda >= 0.0) || !std::isfinite(settings.options.lambda)) {
    return fail(fault, Kind::kLambda);
  }
  if (!isWhole(settings.options.iterations) || settings.options.iterations < 0 ||
      settings.options.iterations > 100) {
    return fail(fault, Kind::kIterations);
  }
  if (!(settings.options.k >= 1) || !(settings.options.k == std::trunc(settings.options.k))) {
    return fail(fault, Kind::kK);
  }
  if (!isWhole(settings.options.candidates) || settings.options.candidates < 0 ||
      settings.options.candidates > codecCandidateBits() ||
      (static_cast<unsigned>(settings.options.candidates) & ~codecCandidateBits()) != 0) {
    return fail(fault, Kind::kCandidates);
  }
  if (settings.options.clip &&
      (!std::isfinite(settings.options.clipLow) || !std::isfinite(settings.options.clipHigh) ||
       !(settings.options.clipLow <= settings.options.clipHigh))) {
    return fail(fault, Kind::kClip);
  }
  // Every table column a permutation of 1 .. M.
  if (settings.table != nullptr) {
    unsigned char seen[kMaxPatchSide * kMaxPatchSide];
    for (std::size_t d = 0; d < D; ++d) {
      std::memset(seen, 0, M);
      for (std::size_t j = 0; j < M; ++j) {
        const double entry = settings.table[d * M + j];
        if (!(entry >= 1 && entry <= static_cast<double>(M)) || entry != std::trunc(entry) ||
            seen[static_cast<std::size_t>(entry) - 1] != 0) {
          return fail(fault, Kind::kTableEntry, d);
        }
        seen[static_cast<std::size_t>(entry) - 1] = 1;
      }
    }
  }
  // Every pixel finite, and small enough that no coefficient of it reaches 2^53 steps nor
  // half of kLargestBlockValue: a coefficient is at most sqrt(M) times the largest pixel
  // (sqrt(3) more in opponent colours), and its quantised value then comes back, with room
  // for rounding and the offset, below what the decoder takes (largestSizeFor).
  double smallest = settings.steps[0];
  for (std::size_t c = 1; c < settings.channels; ++c) {
    smallest = settings.steps[c] < smallest ? settings.steps[c] : smallest;
  }
  const double growth =
      std::sqrt(static_cast<double>(M)) * (settings.options.opponent ? std::sqrt(3.0) : 1.0);
  const double limit =
      std::fmin(smallest * (kQuantisedLimit / 8.0), kLargestBlockValue / 2) / growth;
  const PictureLayout& L = settings.layout;
  for (std::size_t c = 0; c < settings.channels; ++c) {
    for (std::size_t x = 0; x < settings.width; ++x) {
      for (std::size_t y = 0; y < settings.height; ++y) {
        const double v = settings.picture[y * L.row + x * L.column + c * L.channel];
        if (!std::isfinite(v) || std::fabs(v) > limit) {
          fault.value = v;
          fault.limit = limit;
          fault.channel = c;
          return fail(fault, std::isfinite(v) ? Kind::kTooLarge : Kind::kNotFinite,
                      y + x * settings.height);
        }
      }
    }
  }
  StreamHeader& header = call.header;
  header = StreamHeader{};
  header.height = settings.height;
  header.width = settings.width;
  header.channels = settings.channels;
  header.colour = settings.options.opponent ? Colour::kOpponent : Colour::kNone;
  header.samples = settings.options.bytes ? Samples::kBytes : Samples::kDoubles;
  header.clip = settings.options.clip;
  header.clipLow = settings.options.clipLow;
  header.clipHigh = settings.options.clipHigh;
  header.patchHeight = h;
  header.patchWidth = w;
  const int level = truncateToInt(settings.options.level);
  header.level = level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level;
  header.directions = D;
  header.builtinTable = settings.table == nullptr;
  header.wholeBlocks = static_cast<unsigned>(settings.options.candidates);
  for (std::size_t c = 0; c < settings.channels; ++c) {
    header.step[c] = settings.steps[c];
  }
  header.offset = settings.options.offset;
  header.sliceRows = sliceRowsFor(header.blocksDown(), header.blocksAcross());
  call.picture = settings.picture;
  call.layout = settings.layout;
  call.table = settings.table;
  call.rounding = settings.options.rounding;
  call.choice = settings.options.choice == codec_setting::kChoiceEnergy ? Choice::kEnergy
                                                                        : Choice::kRateDistortion;
  call.lambda = settings.options.lambda;
  call.iterations = static_cast<std::size_t>(settings.options.iterations);
  call.k = countFrom(settings.options.k);
  return true;
}

bool makeDecodeCall(const std::uint8_t* stream, std::size_t size, double maxPixels,
                    DecodeCall& call, FormatFault& fault) {
  if (!parseHeader(stream, size, maxPixels, call.header, call.parts, fault)) {
    return false;
  }
  call.stream = stream;
  call.size = size;
  return true;
}

void describeFormatFault(const FormatFault& fault, std::size_t size, double maxPixels,
                         Message& message) {
  using Kind = FormatFault::Kind;
  switch (fault.kind) {
    case Kind::kTooShort:
      message.set("%zu bytes are too short for a brivel stream", size);
      break;
    case Kind::kMagic:
      message.set("it is not a brivel stream (its first bytes are not \"BRVL\")");
      break;
    case Kind::kVersion:
      message.set(
          "it is in format version %zu, which this release (format version %u) does "
          "not read",
          fault.value, static_cast<unsigned>(kFormatVersion));
      break;
    case Kind::kChecksum:
      message.set("it is damaged: its checksum does not match its %zu bytes", size);
      break;
    case Kind::kEnds:
      message.set("it ends inside its header (at the %s)", fault.field);
      break;
    case Kind::kField:
      message.set("its header's %s is out of range", fault.field);
      break;
    case Kind::kTable:
      message.set("column %zu of its table is not a permutation of the patch's pixels",
                  fault.value + 1);
      break;
    case Kind::kTooLarge:
      message.set("its picture has more pixels than the limit of %.17g", maxPixels);
      break;
    case Kind::kLengths:
      message.set("its slices' lengths do not add up to its %zu bytes", size);
      break;
    case Kind::kNone:
      break;
  }
}

namespace {

// A real vector of 1 .. `most` values (or empty when `mayBeEmpty`): its count, or 0 with
// `error` set.
bool readVector(const Argument& argument, const char* what, std::size_t most, std::size_t& count,
                Message& error) {
  if (!checkFullDouble(argument, what, error) || !checkMatrix(argument, what, error)) {
    return false;
  }
  count = argument.count();
  const bool vector = argument.rows == 1 || argument.cols == 1;
  if (argument.isComplex || (count > 0 && !vector) || count > most) {
    error.set("The %s must be a real vector of at most %zu values!", what, most);
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(argument.real[i])) {
      error.set("The %s holds a NaN!", what);
      return false;
    }
  }
  return true;
}

}  // namespace

bool checkEncodeCall(int nOutputs, int nInputs, const Argument* inputs, EncodeCall& call,
                     Message& error) {
  if (nInputs > 9) {
    error.set("There are at most 9 input parameters allowed!");
    return false;
  }
  if (nInputs < 5) {
    error.set("There are at least 5 input parameters required!");
    return false;
  }
  if (nOutputs > 4) {
    error.set("There are at most 4 output parameters allowed!");
    return false;
  }
  const Argument& picture = inputs[0];
  if (!checkFullDouble(picture, kNames[0], error)) {
    return false;
  }
  const std::size_t height = picture.rows;
  const std::size_t width = picture.second;
  const std::size_t pages = width > 0 ? picture.cols / width : 0;
  if (picture.isComplex || picture.dimensions > 3 || (pages != 1 && pages != 3) || height == 0 ||
      width == 0) {
    error.set("The %s must be a real H-by-W or H-by-W-by-3 array, not empty!", kNames[0]);
    return false;
  }
  EncodeSettings settings;
  settings.picture = picture.real;
  settings.height = height;
  settings.width = width;
  settings.channels = pages;
  settings.layout = PictureLayout::columnMajor(height, width);
  const Argument& table = inputs[1];
  if (!checkFullDouble(table, kNames[1], error) || !checkMatrix(table, kNames[1], error)) {
    return false;
  }
  if (table.isComplex) {
    error.set("The %s must be real!", kNames[1]);
    return false;
  }
  if (table.count() == 1) {
    settings.options.directions = table.real[0];
  } else {
    settings.table = table.real;
    settings.tableRows = table.rows;
    settings.options.directions = static_cast<double>(table.cols);
  }
  if (inputs[2].count() > 0) {
    std::size_t sides[2] = {0, 0};
    if (!readAxisPair(inputs[2], kNames[2], sides, error)) {
      return false;
    }
    if (sides[0] > kMaxPatchSide || sides[1] > kMaxPatchSide) {
      error.set("The %s must have sides from 1 to %zu!", kNames[2], kMaxPatchSide);
      return false;
    }
    settings.options.patchHeight = sides[0];
    settings.options.patchWidth = sides[1];
    if (settings.table != nullptr && sides[0] * sides[1] != table.rows) {
      error.set("The %s (%zu-by-%zu) does not fit the %s: %zu rows!", kNames[2], sides[0], sides[1],
                kNames[1], table.rows);
      return false;
    }
  } else if (settings.table != nullptr && patchSide(table.rows) == 0) {
    error.set("The %s must have n^2 rows (n-by-n patches), or the %s be given!", kNames[1],
              kNames[2]);
    return false;
  }
  if (inputs[3].count() > 0 &&
      !readRealScalar(inputs[3], kNames[3], settings.options.level, error)) {
    return false;
  }
  std::size_t count = 0;
  if (!readVector(inputs[4], kNames[4], 5, count, error)) {
    return false;
  }
  const std::size_t steps = pages;
  if (count != steps && count != steps + 2) {
    error.set(pages == 1 ? "The %s must be [step] or [step rounding offset]!"
                         : "The %s must be [step1 step2 step3] or [step1 step2 step3 rounding "
                           "offset]!",
              kNames[4]);
    return false;
  }
  settings.steps = inputs[4].real;
  if (count > steps) {
    settings.options.rounding = inputs[4].real[steps];
    settings.options.offset = inputs[4].real[steps + 1];
  }
  if (nInputs >= 6) {
    if (!readVector(inputs[5], kNames[5], 4, count, error)) {
      return false;
    }
    const double* const given = inputs[5].real;
    settings.options.choice = count > 0 ? given[0] : settings.options.choice;
    settings.options.lambda = count > 1 ? given[1] : settings.options.lambda;
    settings.options.iterations = count > 2 ? given[2] : settings.options.iterations;
    settings.options.k = count > 3 ? given[3] : settings.options.k;
  }
  if (nInputs >= 7 && inputs[6].count() > 0 &&
      !readRealScalar(inputs[6], kNames[6], settings.options.candidates, error)) {
    return false;
  }
  if (nInputs >= 8) {
    if (!readVector(inputs[7], kNames[7], 2, count, error)) {
      return false;
    }
    if (count == 1) {
      if (inputs[7].real[0] != 0 && inputs[7].real[0] != 1) {
        error.set("The %s must be 0 (doubles), 1 (bytes) or [low high]!", kNames[7]);
        return false;
      }
      settings.options.bytes = inputs[7].real[0] == 1;
    } else if (count == 2) {
      settings.options.clip = true;
      settings.options.clipLow = inputs[7].real[0];
      settings.options.clipHigh = inputs[7].real[1];
    }
  }
  settings.options.opponent = pages == 3;
  if (nInputs >= 9 && inputs[8].count() > 0) {
    double colour = 0.0;
    if (!readRealScalar(inputs[8], kNames[8], colour, error)) {
      return false;
    }
    if (colour != 0.0 && colour != 1.0) {
      error.set("The %s must be 0 (channel by channel) or 1 (opponent colours)!", kNames[8]);
      return false;
    }
    settings.options.opponent = colour == 1.0;
  }
  EncodeFault fault;
  if (makeEncodeCall(settings, call, fault)) {
    return true;
  }
  using Kind = EncodeFault::Kind;
  switch (fault.kind) {
    case Kind::kChannels:
      error.set("The %s must be H-by-W or H-by-W-by-3!", kNames[0]);
      break;
    case Kind::kOpponent:
      error.set("The %s 1 (opponent colours) needs an H-by-W-by-3 picture!", kNames[8]);
      break;
    case Kind::kPatch:
      error.set("The %s must have sides from 1 to %zu!", kNames[2], kMaxPatchSide);
      break;
    case Kind::kDirections:
      error.set(
          "The %s must be a count of directions from 1 to %zu, or a table of as many "
          "columns!",
          kNames[1], kMaxDirections);
      break;
    case Kind::kTableRows:
      error.set("The %s must have a row per pixel of the patch!", kNames[1]);
      break;
    case Kind::kTableEntry:
      error.set("Column %zu of the %s is not a permutation of the patch's pixels!", fault.index + 1,
                kNames[1]);
      break;
    case Kind::kStep:
      error.set("The %s must hold steps > 0 and at most %.4g!", kNames[4], kLargestStep);
      break;
    case Kind::kRounding:
      error.set("The rounding of the %s must be from 0 to 0.5!", kNames[4]);
      break;
    case Kind::kOffset:
      error.set("The offset of the %s must be from -0.5 to 0.5!", kNames[4]);
      break;
    case Kind::kChoice:
      error.set("The %s must start with %g (energy) or %g (rate and distortion)!", kNames[5],
                codec_setting::kChoiceEnergy, codec_setting::kChoiceRateDistortion);
      break;
    case Kind::kLambda:
      error.set("The lambda of the %s must be finite and >= 0!", kNames[5]);
      break;
    case Kind::kIterations:
      error.set("The iterations of the %s must be a whole number from 0 to 100!", kNames[5]);
      break;
    case Kind::kK:
      error.set("The kept count of the %s must be a whole number >= 1!", kNames[5]);
      break;
    case Kind::kCandidates: {
      Message bits;
      listCandidateBits(bits);
      error.set("The %s must be 0, %s or their sum!", kNames[6], bits.text());
      break;
    }
    case Kind::kClip:
      error.set("The range of the %s must be finite, low <= high!", kNames[7]);
      break;
    case Kind::kNotFinite:
      error.set("The %s must be finite (entry %zu is not)!", kNames[0],
                fault.index + fault.channel * height * width + 1);
      break;
    case Kind::kTooLarge:
      error.set("The %s holds %.4g at entry %zu; the steps code pixels up to %.4g in size!",
                kNames[0], fault.value, fault.index + fault.channel * height * width + 1,
                fault.limit);
      break;
    case Kind::kNone:
      break;
  }
  return false;
}

bool checkDecodeCall(int nOutputs, int nInputs, const Argument* inputs, DecodeCall& call,
                     Message& error) {
  if (nInputs > 2) {
    error.set("There are at most 2 input parameters allowed!");
    return false;
  }
  if (nInputs < 1) {
    error.set("There are at least 1 input parameters required!");
    return false;
  }
  if (nOutputs > 1) {
    error.set("There is only one output parameters allowed!");
    return false;
  }
  const Argument& stream = inputs[0];
  const char* const streamName = "stream (first input)";
  if (!stream.isUint8 || stream.dimensions > 2 ||
      (stream.rows != 1 && stream.cols != 1 && stream.count() > 0)) {
    error.set("The %s must be a uint8 vector!", streamName);
    return false;
  }
  double maxPixels = kDefaultMaxPixels;
  if (nInputs == 2) {
    const char* const limitName = "pixel limit (second input)";
    if (!readRealScalar(inputs[1], limitName, maxPixels, error)) {
      return false;
    }
    if (!(maxPixels > 0)) {
      error.set("The %s must be > 0!", limitName);
      return false;
    }
  }
  FormatFault fault;
  if (makeDecodeCall(stream.bytes, stream.count(), maxPixels, call, fault)) {
    return true;
  }
  Message reason;
  describeFormatFault(fault, stream.count(), maxPixels, reason);
  error.set("The %s cannot be decoded: %s!", streamName, reason.text());
  return false;
}

}  // namespace brivel::codec
