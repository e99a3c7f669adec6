// SPDX-License-Identifier: BSD-3-Clause
// Brivel_Denoise_Groups on the substitute host: a table of bad calls and the module's exact
// words for each, and its result, grey or colour, the core's typed call's bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/groups/group_defaults.hpp"
#include "core/groups/group_options.hpp"
#include "core/groups/grouped.hpp"
#include "core/threads/settings.hpp"
#include "groups/group_calls.hpp"
#include "support/module_call.hpp"
#include "support/system.hpp"

namespace brivel::testing {
namespace {

// A noisy picture with edges and flat parts, column-major as the host holds it, channel by
// channel a little different.
std::vector<double> columnMajorPicture(std::size_t height, std::size_t width, std::size_t channels,
                                       unsigned seed) {
  // One generator runs through the loops in memory order, so a seed gives the first channel the
  // same values however many channels are asked for.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 20.0);
  std::vector<double> picture(height * width * channels);
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t y = 0; y < height; ++y) {
        // Diagonal stripes that repeat every 17 pixels: 8 flat at 180, then 9 on a ramp that grows
        // by 2 a row. The ramp depends on y alone, so a picture read with its axes swapped is a
        // different picture.
        const double v = (x + y) % 17 < 8 ? 180.0 : 60.0 + 2.0 * static_cast<double>(y);
        // The noise is added after the channel's factor (1, 0.85, 0.7), so it is equally strong in
        // every channel.
        picture[c * height * width + x * height + y] =
            v * (1.0 - 0.15 * static_cast<double>(c)) + noise(rng);
      }
    }
  }
  return picture;
}

// A stage as the module takes it, a 1-by-kStageFields row, from a plain table that must hold at
// least that many values.
Array stageArray(const double* values) {
  return testhost::makeReal(1, group_default::kStageFields,
                            std::vector<double>(values, values + group_default::kStageFields));
}

// The stage `values` with value `place` (from 1) set to `value`.
Array changedStage(const double* values, std::size_t place, double value) {
  std::vector<double> v(values, values + group_default::kStageFields);
  // Places count from 1 as the module's messages do, so place 5 changes v[4] and is reported as
  // value 5.
  v[place - 1] = value;
  return testhost::makeReal(1, group_default::kStageFields, v);
}

// The module's message for a call that must fail; the failure leaves no array behind and
// no input changed.
std::string refusal(int nOutputs, const std::vector<const mxArray*>& inputs) {
  // The copies and the count of live arrays are both taken before the call. The inputs already
  // exist by then, so they count on both sides of the comparison below.
  std::vector<std::vector<double>> before(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) before[i] = testhost::realPart(inputs[i]);
  const std::ptrdiff_t live = testhost::liveArrays();
  std::string said;
  // A call that does not fail leaves `said` empty, which matches no expected message, so the
  // caller's comparison reports it. Only HostError is caught: another exception ends the test as a
  // failure.
  try {
    (void)testhost::call(Brivel_Denoise_Groups_mexFunction, nOutputs, inputs);
  } catch (const testhost::HostError& e) {
    said = e.what();
  }
  // Counted after the catch, when unwinding has already destroyed the locals of the failed call.
  // An array still alive here was left behind by it.
  EXPECT_EQ(testhost::liveArrays(), live) << said;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Compared by bits because some of the inputs hold NaN, which == would call changed even when
    // untouched.
    EXPECT_TRUE(sameBits(testhost::realPart(inputs[i]), before[i])) << "input " << i + 1;
  }
  return said;
}

TEST(GroupsModule, RefusesEveryBadCallInItsOwnWords) {
  const std::size_t plane = std::size_t{20} * 22;  // pixels a channel
  const std::vector<double> pixels = columnMajorPicture(20, 22, 3, 1);
  // The first channel only. The arrays below are made from this buffer at different moments, so
  // the order of the lines matters: `grey` must be made while every pixel is still good.
  std::vector<double> faulty(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(plane));
  const Array grey = testhost::makeReal(20, 22, faulty);
  // `two` has a third side of 2 instead of 3. `four` has the right third side but one dimension
  // too many, so the two reach the same message by different ways.
  const Array two = testhost::makeRealArray({20, 22, 2}, std::vector<double>(plane * 2, 1.0));
  const Array four = testhost::makeRealArray({20, 22, 3, 2}, std::vector<double>(plane * 6));
  const Array complexPicture =
      testhost::makeComplex(20, 22, std::vector<double>(plane), std::vector<double>(plane));
  // `small` is wide enough but has too few rows for the hard stage's patch. `ten` must pass that
  // check and fail only against a Wiener patch of 12.
  const Array small = testhost::makeReal(7, 30), ten = testhost::makeReal(10, 10);
  // Column-major from 0: 2 * 20 + 1 is row 1 of column 2, which the message counts from 1 as entry
  // (2, 3, 1).
  faulty[2 * 20 + 1] = std::numeric_limits<double>::infinity();  // (2, 3)
  const Array infinite = testhost::makeReal(20, 22, faulty);
  // The infinity is taken out again, so that the entry set next is the picture's only fault.
  faulty[2 * 20 + 1] = 0.0;
  // sqrt(realmax) is about 1.341e154, and divided by 512 it gives the 2.619e+151 of the message.
  // The entry is negative, so a check that forgot the magnitude would let it through.
  faulty[5 * 20 + 4] = -1e152;  // (5, 6), beyond sqrt(realmax) / (64 * 8)
  const Array huge = testhost::makeReal(20, 22, faulty);
  const Array sigma = testhost::makeScalar(20), negative = testhost::makeScalar(-1),
              nan = testhost::makeScalar(std::nan("")), pair = testhost::makeReal(1, 2, {1, 2}),
              one = testhost::makeScalar(1), twoStages = testhost::makeScalar(2),
              three = testhost::makeScalar(3), none = testhost::makeReal(0, 0),
              shortStage = testhost::makeReal(1, 10, std::vector<double>(10, 1.0)),
              hard = stageArray(group_default::kGroupsHard),
              wiener = stageArray(group_default::kGroupsWiener),
              wienerTwelve = changedStage(group_default::kGroupsWiener, 1, 12),
              nanStage = changedStage(group_default::kGroupsHard, 5, std::nan(""));
  const char* const hardWords = "The hard stage (fourth input)";
  const char* const wienerWords = "The Wiener stage (fifth input)";
  // The inputs are bare pointers that own nothing: every array named in a case has to live until
  // the loop at the end has run. `outputs` comes last so that most rows can leave it out.
  struct Case {
    std::vector<const mxArray*> inputs;
    std::string message;
    int outputs = 1;
  };
  // Some rows also fix which fault is named first: a shared of 3 with a grey picture is wrong
  // twice, and the words expected are those about 0 or 1, not those about the picture's shape.
  std::vector<Case> cases = {
      {{grey.get()}, "There are at least 2 input parameters required!"},
      {{grey.get(), sigma.get(), none.get(), none.get(), none.get(), none.get(), none.get()},
       "There are at most 6 input parameters allowed!"},
      {{grey.get(), sigma.get()}, "There is only one output parameters allowed!", 2},
      {{complexPicture.get(), sigma.get()}, "The picture (first input) must be real!"},
      {{two.get(), sigma.get()},
       "The picture (first input) must be an H-by-W or H-by-W-by-3 array!"},
      {{four.get(), sigma.get()},
       "The picture (first input) must be an H-by-W or H-by-W-by-3 array!"},
      {{none.get(), sigma.get()},
       "The picture (first input) must be an H-by-W or H-by-W-by-3 array!"},
      {{grey.get(), negative.get()}, "The sigma (second input) must be a finite number >= 0!"},
      {{grey.get(), nan.get()}, "The sigma (second input) is NaN!"},
      {{grey.get(), pair.get()}, "The sigma (second input) must be a real scalar!"},
      {{grey.get(), sigma.get(), three.get()}, "The stages (third input) must be 1 or 2!"},
      {{grey.get(), sigma.get(), twoStages.get(), shortStage.get()},
       "The hard stage (fourth input) must be 11 real values!"},
      {{grey.get(), sigma.get(), twoStages.get(), nanStage.get()},
       "The hard stage (fourth input) must not hold NaN (value 5 is)!"},
      {{grey.get(), sigma.get(), twoStages.get(), hard.get(), wiener.get(), three.get()},
       "The shared (sixth input) must be 0 or 1!"},
      {{grey.get(), sigma.get(), twoStages.get(), hard.get(), wiener.get(), one.get()},
       "The shared (sixth input) takes an H-by-W-by-3 picture!"},
      {{small.get(), sigma.get()},
       "The picture (first input) must be at least a patch of the hard stage (fourth input) in "
       "size!"},
      {{ten.get(), sigma.get(), twoStages.get(), hard.get(), wienerTwelve.get()},
       "The picture (first input) must be at least a patch of the Wiener stage (fifth input) in "
       "size!"},
      {{infinite.get(), sigma.get()},
       "The picture (first input) must be finite (entry (2, 3, 1) is not)!"},
      {{huge.get(), sigma.get()},
       "The picture (first input) must be at most 2.619e+151 in size (entry (5, 6, 1) is "
       "not)!"},
  };
  // Every value of a stage out of its bounds, in either stage.
  struct Field {
    std::size_t place;
    double value;
    std::string words;
  };
  // The values sit just past a bound where there is one: 65 where 64 is the most, 0 where 1 is the
  // least. The 3 lies inside its range and fails only as no power of two.
  const Field fields[] = {
      {1, 0, "'s patch (value 1) must be a whole number from 1 to 32 that its kinds take!"},
      {1, 6, "'s patch (value 1) must be a whole number from 1 to 32 that its kinds take!"},
      {2, 9, "'s step (value 2) must be a whole number from 1 to its patch!"},
      {3, 65, "'s search (value 3) must be a whole number from 0 to 64!"},
      {4, 3, "'s group size (value 4) must be a power of two from 1 to 256!"},
      {5, -1, "'s match (value 5) must be a finite number >= 0!"},
      {6, 1, "'s kinds (value 6) must be a sum of the bits of kinds that group!"},
      {7, 65, "'s directions (value 7) must be a whole number from 0 to 64!"},
      {8, 2, "'s transform across (value 8) must be 0 (Haar) or 1 (Walsh-Hadamard)!"},
      {9, std::numeric_limits<double>::infinity(),
       "'s threshold (value 9) must be a finite number >= 0!"},
      {10, -1, "'s Kaiser window (value 10) must be a finite number >= 0!"},
  };
  // Keeps the changed stages alive for the pointers in `cases`. Growing the vector moves the
  // handles, not the arrays they own, so pointers taken earlier stay good.
  std::vector<Array> stages;
  for (const Field& f : fields) {
    // A patch of 6 is refused for Bior1.5's sake: the Wiener stage's kinds take it.
    stages.push_back(changedStage(group_default::kBm3dHard, f.place, f.value));
    cases.push_back(
        {{grey.get(), sigma.get(), twoStages.get(), stages.back().get()}, hardWords + f.words});
    // The 11 rows of the table thus add 11 cases for the hard stage and 10 for the Wiener stage.
    if (f.place == 1 && f.value == 6) continue;
    // The fourth input is a good hard stage here, so the fault left to report is the Wiener
    // stage's.
    stages.push_back(changedStage(group_default::kGroupsWiener, f.place, f.value));
    cases.push_back({{grey.get(), sigma.get(), twoStages.get(), hard.get(), stages.back().get()},
                     wienerWords + f.words});
  }
  std::vector<double> bare(group_default::kGroupsWiener,
                           group_default::kGroupsWiener + group_default::kStageFields);
  // Indices 5 and 6 are values 6 and 7 of the message. Zero directions are within bounds by
  // themselves: it is having neither kinds nor directions that is refused.
  bare[5] = 0;  // no kinds
  bare[6] = 0;  // and no directions
  const Array noCandidate = testhost::makeReal(1, group_default::kStageFields, bare);
  cases.push_back({{grey.get(), sigma.get(), twoStages.get(), hard.get(), noCandidate.get()},
                   "The Wiener stage (fifth input) needs a kind (value 6) or directions (value "
                   "7)!"});
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.outputs, c.inputs), c.message);
  }
}

// The core's own call on the pixels laid out channel last (as Python holds them), and the
// module's on the same pixels column-major: the same bits.
std::vector<double> typedCall(const std::vector<double>& columnMajor, std::size_t height,
                              std::size_t width, std::size_t channels,
                              const GroupOptions& options) {
  std::vector<double> rows(columnMajor.size());
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t y = 0; y < height; ++y) {
        // For 37 by 45 pixels and 3 channels, row 1, column 2, channel 1 moves from 1 * 1665 + 2 *
        // 37 + 1 = 1740 to (1 * 45 + 2) * 3 + 1 = 142.
        rows[(y * width + x) * channels + c] = columnMajor[c * height * width + x * height + y];
      }
    }
  }
  // No part is passed, so the whole picture comes back and `out` is as long as `rows`. The 2
  // threads differ from the counts the module is run with below.
  const std::vector<double> out =
      denoised(rows, height, width, channels, options, 2, Execution{}.variant);
  // Back to the host's layout.
  std::vector<double> host(out.size());
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t y = 0; y < height; ++y) {
        // The same two index formulas with their sides exchanged, which undoes the first loop
        // exactly.
        host[c * height * width + x * height + y] = out[(y * width + x) * channels + c];
      }
    }
  }
  return host;
}

TEST(GroupsModule, GivesTheCoresTypedCallBitForBit) {
  struct Case {
    const char* what;
    std::size_t channels;
    double method;
    double sigma;
    double stages;
    // False for the grey cases, since the module refuses shared groups without three channels.
    bool shared;
    bool defaults;  // the module's own stages: no HARD and WIENER given
  };
  // The module has no input for the method, so BM3D's cases must hand over their stages, while the
  // cases that rely on the defaults all use kGroups.
  const Case cases[] = {
      {"colour grouped on the luma", 3, group_default::kGroups, 20, 2, true, true},
      {"colour, a channel at a time", 3, group_default::kGroups, 20, 2, false, true},
      {"colour, BM3D's stages, one stage", 3, group_default::kBm3d, 25, 1, true, false},
      {"grey, strong noise", 1, group_default::kGroups, 60, 2, false, true},
      {"grey, BM3D's stages", 1, group_default::kBm3d, 15, 2, false, false},
  };
  // Unequal sides, so that height and width taken for each other show up in the shape or the
  // pixels.
  const std::size_t height = 37, width = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> pixels = columnMajorPicture(height, width, c.channels, 7);
    GroupOptions options;
    // This call comes before the assignments below, so the case's own sigma, stages and sharing
    // stand whatever it wrote to them.
    ASSERT_TRUE(group_default::stagesFor(c.method, c.sigma, options));
    options.sigma = c.sigma;
    options.stages = c.stages;
    options.sharedGroups = c.shared;
    const std::vector<double> expected = typedCall(pixels, height, width, c.channels, options);
    // A grey picture goes in as a plain matrix, with no third side of 1.
    const Array picture = c.channels == 1 ? testhost::makeReal(height, width, pixels)
                                          : testhost::makeRealArray({height, width, 3}, pixels);
    const Array sigma = testhost::makeScalar(c.sigma), stages = testhost::makeScalar(c.stages),
                shared = testhost::makeScalar(c.shared ? 1 : 0), none = testhost::makeReal(0, 0);
    // The stages passed by hand must be the ones stagesFor chose for this sigma, or the two calls
    // would be compared under different settings. A sigma equal to the limit counts as not high.
    const bool high = c.sigma > group_default::kHighSigma;
    const bool bm3d = c.method == group_default::kBm3d;
    const Array hard =
        stageArray(bm3d ? (high ? group_default::kBm3dHardHigh : group_default::kBm3dHard)
                        : (high ? group_default::kGroupsHardHigh : group_default::kGroupsHard));
    const Array wiener =
        stageArray(bm3d ? (high ? group_default::kBm3dWienerHigh : group_default::kBm3dWiener)
                        : (high ? group_default::kGroupsWienerHigh : group_default::kGroupsWiener));
    // The runs differ only in this variable, and both must equal the typed call made with 2
    // threads, so the bits may not depend on how the work is divided.
    for (const char* threads : {"1", "3"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      // The empty arrays hold the fourth and fifth places, so that shared can still be given as
      // the sixth input.
      const Array out = c.defaults ? outputOf(Brivel_Denoise_Groups_mexFunction,
                                              {picture.get(), sigma.get(), stages.get(), none.get(),
                                               none.get(), shared.get()})
                                   : outputOf(Brivel_Denoise_Groups_mexFunction,
                                              {picture.get(), sigma.get(), stages.get(), hard.get(),
                                               wiener.get(), shared.get()});
      ASSERT_NE(out, nullptr);
      const std::vector<std::size_t> shape = c.channels == 1
                                                 ? std::vector<std::size_t>{height, width}
                                                 : std::vector<std::size_t>{height, width, 3};
      // Checked apart from the pixels, because realPart gives a flat list that says nothing of the
      // sides.
      EXPECT_EQ(testhost::shapeOf(out.get()), shape);
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected)) << threads << " threads";
    }
    // Done once both runs are over, so that the last count does not carry over to the next case's
    // typed call or to later tests.
    setEnvironment("BRIVEL_NUM_THREADS", nullptr);
  }
}

}  // namespace
}  // namespace brivel::testing
