// SPDX-License-Identifier: BSD-3-Clause
// The call contracts of the codec's modules:
//
//   [stream, reconstruction, choices] = Brivel_Encode_Picture(picture, table, patchSize, level,
//                                                    quantiser, choice, candidates, samples)
//   picture = Brivel_Decode_Stream(stream, maxPixels)
//
// picture: H-by-W, or H-by-W-by-3 (colour), real and finite. table: an M-by-D table of
// one-based pixel numbers, every column a permutation, or a count D: the built-in scans of
// D angles. patchSize: n or [h w] (M = h * w, sides 1 to 64; default square). level: the
// Haar level (default every pass). quantiser: [step rounding offset], or for colour
// [step1 step2 step3 rounding offset]; rounding from 0 to 1/2, offset from -1/2 to 1/2.
// choice: [code lambda iterations k]: code 1 (energy: the most energy in the k largest
// coefficients, as Pick_Dir picks) or 2 (rate and distortion: the least D + lambda * step^2 *
// bits, refined `iterations` times with the statistics of the picture's own choices).
// candidates: 0, or the sum of 1 (the 2-D DCT) and 2 (the 2-D Haar pyramid), offered beside
// the table's directions. samples: 0 (doubles), 1 (bytes: decoded pixels rounded and
// clamped to 0 .. 255), or [low high] (doubles clamped to the range); colour: a fourth
// value 1 codes an RGB picture in opponent colours.
// stream: the bytes (uint8, a column). reconstruction: the decoder's picture, bit for bit.
// choices: the candidate of every block (rows of blocks by columns of blocks, by channel),
// counted from 1: the table's directions, then the DCT, then the pyramid.
// maxPixels (optional, default 2^28): a stream whose picture has more pixels (times
// channels) is refused before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/arguments.hpp"
#include "core/blocks/block_transform.hpp"
#include "core/codec/codec_settings.hpp"
#include "core/codec/format.hpp"

namespace brivel::codec {

// Strides of a picture's values, in values: pixel (y, x) of channel c at
// y * row + x * column + c * channel.
struct PictureLayout {
  std::size_t row = 1;
  std::size_t column = 1;
  std::size_t channel = 1;

  static PictureLayout columnMajor(std::size_t height, std::size_t width) {
    return {1, height, height * width};
  }
  // NumPy's (H, W) or (H, W, C), C-ordered.
  static PictureLayout rowMajor(std::size_t width, std::size_t channels) {
    return {width * channels, channels, 1};
  }
};

enum class Choice { kEnergy, kRateDistortion };

struct EncodeCall {
  const double* picture = nullptr;
  PictureLayout layout;
  StreamHeader header;            // the stream's settings (its slice rows set by the call)
  const double* table = nullptr;  // M-by-D, or null for the built-in scans
  double rounding = 0.5;
  Choice choice = Choice::kRateDistortion;
  double lambda = 0.0;  // times step^2
  std::size_t iterations = 0;
  std::size_t k = 0;  // the energy choice's kept count
};

struct DecodeCall {
  const std::uint8_t* stream = nullptr;
  std::size_t size = 0;
  StreamHeader header;
  StreamParts parts;
};

inline constexpr double kDefaultMaxPixels = 268435456.0;  // 2^28
using codec_setting::kLargestStep;

// What an encoding does, as a host's binding reads it from its arguments (the module's from its
// inputs, Python's from its parameters, whole), with the codec's defaults (codec_settings.hpp).
struct EncodeOptions {
  double directions = codec_setting::kDirections;  // the built-in scans' count; a table's columns
  std::size_t patchHeight = 0;  // 0: square, from the table's rows or the default
  std::size_t patchWidth = 0;
  double level = 1e9;  // every pass
  double rounding = codec_setting::kRounding;
  double offset = codec_setting::kOffset;
  double choice = codec_setting::kChoiceRateDistortion;  // a code
  double lambda = codec_setting::kLambda;
  double iterations = codec_setting::kIterations;
  double k = codec_setting::kKept;
  double candidates = codec_setting::kCandidates;  // the codec's candidate bits
  bool bytes = false;                              // decoded pixels rounded and clamped to 0 .. 255
  bool clip = false;                               // decoded pixels clamped to clipLow .. clipHigh
  double clipLow = 0.0;
  double clipHigh = 0.0;
  bool opponent = false;  // an RGB picture in opponent colours
};

// An encoding: its picture, table and steps, and its options.
struct EncodeSettings {
  const double* picture = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 1;
  PictureLayout layout;
  const double* table = nullptr;  // null: options.directions built-in scans
  std::size_t tableRows = 0;
  const double* steps = nullptr;  // `channels` of them
  EncodeOptions options;
};

struct EncodeFault {
  enum class Kind {
    kNone,
    kChannels,    // neither 1 nor 3
    kDirections,  // the count 1 .. 1024, whole
    kTableRows,   // the table's rows are not M
    kTableEntry,  // not a permutation: `index` the column
    kPatch,       // sides 1 .. 64
    kStep,        // > 0, at most kLargestStep
    kRounding,
    kOffset,
    kChoice,
    kLambda,      // finite, >= 0
    kIterations,  // whole, 0 .. 100
    kK,           // whole, >= 1
    kCandidates,
    kClip,       // finite, low <= high
    kOpponent,   // needs 3 channels
    kNotFinite,  // a pixel (`index`, in the picture's own layout order)
    kTooLarge    // a pixel beyond what the step codes: `value`
  };
  Kind kind = Kind::kNone;
  std::size_t index = 0;
  std::size_t channel = 0;
  double value = 0.0;
  double limit = 0.0;
};

bool makeEncodeCall(const EncodeSettings& settings, EncodeCall& call, EncodeFault& fault);

// Checks a stream's header and lengths: see parseHeader.
bool makeDecodeCall(const std::uint8_t* stream, std::size_t size, double maxPixels,
                    DecodeCall& call, FormatFault& fault);

// A fault of a stream in words: "<what> is not a brivel stream: ..." and the like.
void describeFormatFault(const FormatFault& fault, std::size_t size, double maxPixels,
                         Message& message);

// The modules' checks: 1 to 8 inputs and 0 to 3 outputs (encode), 1 or 2 and 0 or 1 (decode).
bool checkEncodeCall(int nOutputs, int nInputs, const Argument* inputs, EncodeCall& call,
                     Message& error);
bool checkDecodeCall(int nOutputs, int nInputs, const Argument* inputs, DecodeCall& call,
                     Message& error);

}  // namespace brivel::codec
