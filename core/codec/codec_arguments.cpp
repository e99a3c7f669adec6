// SPDX-License-Identifier: BSD-3-Clause
// The codec modules' inputs read into their calls' settings, every fault in the modules' words.
#include <cmath>
#include <cstring>

#include "core/blocks/block_contract.hpp"
#include "core/codec/candidates.hpp"
#include "core/codec/codec_contract.hpp"
#include "core/codec/codec_settings.hpp"
#include "core/grid/paste_contract.hpp"

namespace brivel::codec {
namespace {

// Turns the raw inputs of an encode or decode call into a ready EncodeCall or DecodeCall, or into
// one error message. The shape of an input is judged here, and most value ranges are left to
// makeEncodeCall, whose fault kind is then put into words with the input names below. The inputs
// are read in order because later ones lean on earlier ones: the picture's pages fix how many
// steps are due, and the table's rows limit the patch. The picture, table and stream are borrowed
// by pointer, so the inputs must outlive the call built from them.
constexpr const char* kNames[9] = {
    "picture (first input)",      "table (second input)",    "patch size (third input)",
    "level (fourth input)",       "quantiser (fifth input)", "choice (sixth input)",
    "candidates (seventh input)", "samples (eighth input)",  "colour (ninth input)"};

// A real vector of 1 .. `most` values (or empty when `mayBeEmpty`): its count, or 0 with
// `error` set.
bool readVector(const Argument& argument, const char* what, std::size_t most, std::size_t& count,
                Message& error) {
  // These checks come first because the lines below read count() and real[] as a plain matrix of
  // doubles.
  if (!checkFullDouble(argument, what, error) || !checkMatrix(argument, what, error)) {
    return false;
  }
  // An empty input passes with a count of 0, and the caller decides whether that means a default
  // or a fault. Callers go by the returned flag, since the count is already written when a later
  // check fails.
  count = argument.count();
  const bool vector = argument.rows == 1 || argument.cols == 1;
  if (argument.isComplex || (count > 0 && !vector) || count > most) {
    error.set("The %s must be a real vector of at most %zu values!", what, most);
    return false;
  }
  // NaN is refused here in the input's own name. Infinities pass and meet the range checks of
  // makeEncodeCall.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(argument.real[i])) {
      error.set("The %s holds a NaN!", what);
      return false;
    }
  }
  return true;
}

}  // namespace

// Fills an EncodeSettings from the inputs, starting from its defaults, then lets makeEncodeCall
// validate it and write `call`. An optional input that is left out or empty keeps its default.
// Returns false with `error` set at the first fault, in input order for those found here.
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
  const std::size_t width = picture.columns;
  // `cols` runs over all pages and `columns` over one: a 4-by-6-by-3 picture has 18 and 6, which
  // gives 3 pages. A zero width skips the division and is refused below.
  const std::size_t pages = width > 0 ? picture.cols / width : 0;
  // The limit on dimensions is needed beside the page count, since an H-by-W-by-1-by-3 array would
  // also come out as 3 pages.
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
  // A single number is a count of directions for the built-in scans; anything else is a table with
  // a column per direction. The null or set table pointer carries this distinction on to
  // makeEncodeCall.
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
    // Bounding the sides first keeps their product small when it is compared with the table's
    // rows.
    if (sides[0] > kMaxPatchSide || sides[1] > kMaxPatchSide) {
      error.set("The %s must have sides from 1 to %zu!", kNames[2], kMaxPatchSide);
      return false;
    }
    settings.options.patchHeight = sides[0];
    settings.options.patchWidth = sides[1];
    // A table has a row per pixel, so an 8-by-4 patch needs 32 rows. makeEncodeCall tests this
    // too, but here the message can give both sizes.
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
  // `count` is reused for every vector input below, so it holds the length of the latest one read.
  std::size_t count = 0;
  if (!readVector(inputs[4], kNames[4], 5, count, error)) {
    return false;
  }
  // One step per channel, optionally followed by rounding and offset. The meaning of three values
  // therefore depends on the picture: with one channel they are step, rounding and offset, with
  // three they are the three steps.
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
    // A short vector sets its leading options and leaves the rest at their defaults: two values
    // set the choice and lambda but keep the iterations and k. The count is tested before each
    // read, so an empty input is not dereferenced.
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
    // The length picks the meaning: one value is the sample type, two are a clipping range, none
    // keeps the defaults. The order and finiteness of the range are checked in makeEncodeCall.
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
  // Three-channel pictures use opponent colours unless the ninth input says 0, so this default
  // must be set before that input is read. Asking for 1 with a single channel passes here and
  // comes back as kOpponent.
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
  // Every fault kind is worded in terms of the input that caused it. Fault indices count from 0
  // and messages from 1, hence the additions below.
  switch (fault.kind) {
    case Kind::kChannels:
      error.set("The %s must be H-by-W or H-by-W-by-3!", kNames[0]);
      break;
    case Kind::kOpponent:
      error.set("The %s 1 (opponent colours) needs an H-by-W-by-3 picture!", kNames[8]);
      break;
    // Reached, for instance, by a square table whose derived side is above kMaxPatchSide, as no
    // patch size was given to be tested earlier.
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
    // The allowed bits are listed by the candidates' own code, so this text follows the set that
    // makeEncodeCall accepts.
    case Kind::kCandidates: {
      Message bits;
      listCandidateBits(bits);
      error.set("The %s must be 0, %s or their sum!", kNames[6], bits.text());
      break;
    }
    case Kind::kClip:
      error.set("The range of the %s must be finite, low <= high!", kNames[7]);
      break;
    // The fault's index is column-major within its channel, so the channels before it are added to
    // give the entry in the whole array. In a 4-by-6-by-3 picture, row 2, column 3 of channel 2
    // has index 9, and 9 + 24 + 1 names entry 34.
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

// Checks the stream's type and shape and the optional pixel limit, then leaves the header to
// makeDecodeCall. A format fault is worded by describeFormatFault and wrapped in a sentence naming
// the input.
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
  // An empty uint8 input passes this shape test and is judged by the header parser like any other
  // stream.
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
    // Written as a negation so that a NaN, for which every comparison is false, is refused as
    // well.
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
  // The size and limit must be the ones the stream was parsed with, because the reason quotes
  // them.
  describeFormatFault(fault, stream.count(), maxPixels, reason);
  error.set("The %s cannot be decoded: %s!", streamName, reason.text());
  return false;
}

}  // namespace brivel::codec
