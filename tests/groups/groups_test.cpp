// SPDX-License-Identifier: BSD-3-Clause
// The grouped denoiser: the same bits at any thread count and on every CPU variant, a part
// of a picture with its halo giving the whole picture's pixels, the picture back where there
// is no noise, and the first fault of the typed settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "core/groups/group_defaults.hpp"
#include "core/groups/group_options.hpp"
#include "core/groups/grouped.hpp"
#include "core/threads/settings.hpp"
#include "groups/group_calls.hpp"

namespace brivel::testing {
namespace {

// Stripes, a disc and a ramp with noise: flat parts, edges and repetition, channel by
// channel a little different. Channel-last rows (x * channels + c).
std::vector<double> noisyPicture(std::size_t height, std::size_t width, std::size_t channels,
                                 double sigma, unsigned seed) {
  // The generator is seeded afresh on each call, so equal arguments give the same picture and a
  // test can build its input again instead of keeping it.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> picture(height * width * channels);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // The disc is centred at row 20, column 25; a squared distance under 150 makes its radius a
      // little over 12 pixels.
      const double dy = static_cast<double>(y) - 20.0;
      const double dx = static_cast<double>(x) - 25.0;
      double v = 40.0 + 1.2 * static_cast<double>(x);
      v = dy * dy + dx * dx < 150.0 ? 200.0 : v;
      // The later choice wins: the disc covers the ramp, and below row 30 the stripes cover both.
      // They are 4 columns wide with gaps of 4, so at row 32 columns 24 to 27 are 90 although the
      // disc reaches them.
      v = y > 30 && (x / 4) % 2 == 0 ? 90.0 : v;
      for (std::size_t c = 0; c < channels; ++c) {
        // Channels are scaled by 1, 0.8 and 0.6, and every sample draws its own noise, so the
        // noise in one channel is not a copy of another's.
        picture[(y * width + x) * channels + c] =
            v * (1.0 - 0.2 * static_cast<double>(c)) + noise(rng);
      }
    }
  }
  return picture;
}

// The stages are chosen for this sigma and the same sigma is then stored, so the two agree unless
// a test changes one of them afterwards.
GroupOptions optionsOf(double method, double sigma) {
  GroupOptions options;
  group_default::stagesFor(method, sigma, options);
  options.sigma = sigma;
  return options;
}

// One run on one thread with the baseline variant is the reference; each pairing of variant and
// thread count must equal it.
TEST(Groups, SameBitsAtAnyThreadCountAndOnEveryVariant) {
  struct Case {
    const char* what;
    double method;
    std::size_t channels;
    bool shared;
    double sigma;
  };
  // Only the three-channel cases try both ways of grouping: shared groups on a grey picture are a
  // fault, as the settings test below expects.
  const Case cases[] = {
      {"BM3D grey", group_default::kBm3d, 1, false, 25},
      {"BM3D strong noise", group_default::kBm3d, 1, false, 50},
      {"groups grey", group_default::kGroups, 1, false, 20},
      {"groups colour, groups shared", group_default::kGroups, 3, true, 15},
      {"groups colour, channel by channel", group_default::kGroups, 3, false, 15}};
  // Both sides are prime, so blocks of 8, for example, leave a remainder each way: 53 = 6 * 8 + 5
  // and 61 = 7 * 8 + 5.
  const std::size_t height = 53;
  const std::size_t width = 61;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> picture = noisyPicture(height, width, c.channels, c.sigma, 3);
    GroupOptions options = optionsOf(c.method, c.sigma);
    options.sharedGroups = c.shared;
    const std::vector<double> first =
        denoised(picture, height, width, c.channels, options, 1, CpuVariant::kBaseline);
    for (const CpuVariant variant : kAllCpuVariants) {
      for (const std::size_t threads : {1u, 3u}) {
        // The vectors are compared value by value with no tolerance, so a sum taken in another
        // order that rounds differently fails here.
        EXPECT_EQ(denoised(picture, height, width, c.channels, options, threads, variant), first)
            << cpuVariantName(variant) << ", " << threads << " threads";
      }
    }
    // It denoises: nearer the clean picture than the noisy one, by far.
    const std::vector<double> clean = noisyPicture(height, width, c.channels, 0.0, 3);
    // These are sums of squared errors, so a quarter of the sum means half the typical error. At
    // sigma 25 the noisy picture is off by about 625 per sample, and the result must come below
    // about 156.
    double before = 0.0;
    double after = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      before += (picture[i] - clean[i]) * (picture[i] - clean[i]);
      after += (first[i] - clean[i]) * (first[i] - clean[i]);
    }
    EXPECT_LT(after, before / 4);
  }
}

// The whole picture is done with AVX2 on three threads and the parts with the baseline on two, so
// this test also relies on the result being independent of both.
TEST(Groups, APartWithItsHaloGivesTheWholePicturesPixels) {
  const std::size_t height = 150;
  const std::size_t width = 131;
  for (const double method : {group_default::kBm3d, group_default::kGroups}) {
    GroupOptions options = optionsOf(method, 30);
    options.hard.search = 6;  // a halo smaller than the picture
    options.wiener.search = 5;
    const std::vector<double> picture = noisyPicture(height, width, 1, 30, 5);
    const std::vector<double> whole =
        denoised(picture, height, width, 1, options, 3, CpuVariant::kAvx2);
    // This call is built only to ask for its halo, which depends on the options; nothing is
    // denoised with it.
    GroupCall probe;
    GroupFault fault;
    GroupSettings sized;
    sized.picture = picture.data();
    sized.height = height;
    sized.width = width;
    sized.row = width;
    sized.options = options;
    ASSERT_TRUE(makeGroupCall(sized, probe, fault));
    const std::size_t halo = groupHalo(probe);
    // With the halo under 75 rows, cutting really removes picture: the part ending at row 40 gets
    // a tile ending before row 115, and the one starting at row 110 gets a tile starting after row
    // 35.
    ASSERT_LT(2 * halo, height);
    // Parts at the corners, inside, one row and one column; each cut with its halo.
    const std::size_t parts[][4] = {{0, 40, 0, 50},
                                    {37, 101, 45, 90},
                                    {110, 150, 100, 131},
                                    {0, 150, 64, 65},
                                    {75, 76, 0, 131}};
    for (const auto& p : parts) {
      // Bounds are half open, rows first: {37, 101, 45, 90} is rows 37 to 100 and columns 45 to
      // 89, 64 by 45 pixels.
      const std::size_t y0 = p[0], y1 = p[1], x0 = p[2], x1 = p[3];
      // The comparison comes before the subtraction because the sizes are unsigned and would wrap
      // below zero. With a halo of 20, a start at 37 gives 17, a start at 0 stays 0, and an end at
      // 150 is held at 150.
      const std::size_t ty0 = y0 > halo ? y0 - halo : 0, ty1 = std::min(height, y1 + halo);
      const std::size_t tx0 = x0 > halo ? x0 - halo : 0, tx1 = std::min(width, x1 + halo);
      std::vector<double> tile;
      for (std::size_t y = ty0; y < ty1; ++y) {
        // Rows are packed without gaps, so the tile's row length is its own width, tx1 - tx0, and
        // no longer the picture's.
        tile.insert(tile.end(), picture.begin() + static_cast<std::ptrdiff_t>(y * width + tx0),
                    picture.begin() + static_cast<std::ptrdiff_t>(y * width + tx1));
      }
      GroupSettings part;
      part.wholeHeight = height;
      part.wholeWidth = width;
      // top and left place the tile in the whole picture, while outTop and outLeft count from the
      // tile's own corner. With a halo of 20, rows 37 to 100 give top 17, outTop 20 and outHeight
      // 64.
      part.top = ty0;
      part.left = tx0;
      part.outTop = y0 - ty0;
      part.outLeft = x0 - tx0;
      part.outHeight = y1 - y0;
      part.outWidth = x1 - x0;
      const std::vector<double> got =
          denoised(tile, ty1 - ty0, tx1 - tx0, 1, options, 2, CpuVariant::kBaseline, &part);
      std::vector<double> want;
      for (std::size_t y = y0; y < y1; ++y) {
        want.insert(want.end(), whole.begin() + static_cast<std::ptrdiff_t>(y * width + x0),
                    whole.begin() + static_cast<std::ptrdiff_t>(y * width + x1));
      }
      EXPECT_EQ(got, want) << "rows " << y0 << " to " << y1 << ", columns " << x0 << " to " << x1;
      // One pixel less of halo where there is picture beyond it is refused.
      if (ty0 > 0) {
        // The tile loses its first row while the wanted pixels stay where they are: top goes up by
        // one, outTop down by one, and the data starts one row later. Since ty0 is above 0 the
        // halo was not clipped there, so outTop was exactly the halo and is now one short.
        GroupSettings shy = part;
        shy.top += 1;
        shy.outTop -= 1;
        shy.picture = tile.data() + (tx1 - tx0);
        shy.height = ty1 - ty0 - 1;
        shy.width = tx1 - tx0;
        shy.row = shy.width;
        shy.options = options;
        GroupCall call;
        EXPECT_FALSE(makeGroupCall(shy, call, fault));
        EXPECT_EQ(fault.kind, GroupFault::Kind::kRegion);
      }
    }
  }
}

TEST(Groups, GivesThePictureBackWithoutNoise) {
  // Nothing is thresholded away at sigma 0 and every Wiener gain is 1: what comes back is the
  // picture, through transforms that invert each other, whatever the candidates.
  const std::size_t height = 40;
  const std::size_t width = 45;
  const std::vector<double> picture = noisyPicture(height, width, 1, 10, 8);
  for (const double method : {group_default::kBm3d, group_default::kGroups}) {
    GroupOptions options = optionsOf(method, 0);
    options.wiener.directions = 3;
    const std::vector<double> out =
        denoised(picture, height, width, 1, options, 2, CpuVariant::kAvx2);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // The transforms round, so the result is compared within a tolerance and not bit by bit.
      ASSERT_NEAR(out[i], picture[i], 1e-9) << "pixel " << i;
    }
  }
}

// Each case takes the same BM3D settings on a 12 by 12 grey picture and changes one thing, so the
// fault reported must come from that change.
TEST(Groups, SettingsNameTheirFirstFault) {
  using Kind = GroupFault::Kind;
  struct Case {
    const char* what;
    void (*change)(GroupSettings&);
    Kind kind;
    // 0 is the hard stage and 1 the Wiener stage; faults that belong to neither, such as a
    // negative sigma, are also expected as 0.
    std::size_t stage;
  };
  const Case cases[] = {
      {"two channels", [](GroupSettings& s) { s.channels = 2; }, Kind::kChannels, 0},
      {"negative sigma", [](GroupSettings& s) { s.options.sigma = -1; }, Kind::kSigma, 0},
      {"three stages", [](GroupSettings& s) { s.options.stages = 3; }, Kind::kStages, 0},
      {"shared grey", [](GroupSettings& s) { s.options.sharedGroups = true; }, Kind::kSharedGroups,
       0},
      {"patch 0", [](GroupSettings& s) { s.options.hard.patch = 0; }, Kind::kPatch, 0},
      {"Bior1.5 on 6-by-6", [](GroupSettings& s) { s.options.hard.patch = 6; }, Kind::kPatch, 0},
      {"step past the patch", [](GroupSettings& s) { s.options.wiener.step = 9; }, Kind::kStep, 1},
      {"search 65", [](GroupSettings& s) { s.options.hard.search = 65; }, Kind::kSearch, 0},
      {"group of 12", [](GroupSettings& s) { s.options.wiener.groupMax = 12; }, Kind::kGroupMax, 1},
      {"infinite match",
       [](GroupSettings& s) { s.options.hard.match = std::numeric_limits<double>::infinity(); },
       Kind::kMatch, 0},
      {"the scan kind", [](GroupSettings& s) { s.options.hard.kinds = 1; }, Kind::kKinds, 0},
      {"no candidate", [](GroupSettings& s) { s.options.wiener.kinds = 0; }, Kind::kNoCandidate, 1},
      {"across 2", [](GroupSettings& s) { s.options.wiener.across = 2; }, Kind::kAcross, 1},
      {"NaN threshold", [](GroupSettings& s) { s.options.hard.threshold = std::nan(""); },
       Kind::kThreshold, 0},
      {"negative Kaiser", [](GroupSettings& s) { s.options.wiener.kaiser = -1; }, Kind::kKaiser, 1},
      {"smaller than the Wiener patch", [](GroupSettings& s) { s.options.wiener.patch = 16; },
       Kind::kSmall, 1},
      {"a part outside the whole",
       [](GroupSettings& s) {
         // The data has 12 rows, so starting at row 2 it would end at row 14 of a whole that has
         // 12.
         s.wholeHeight = 12;
         s.wholeWidth = 12;
         s.top = 2;
       },
       Kind::kRegion, 0},
  };
  std::vector<double> picture(std::size_t{12} * 12, 5.0);
  for (const Case& c : cases) {
    GroupSettings settings;
    settings.picture = picture.data();
    settings.height = 12;
    settings.width = 12;
    settings.row = 12;
    settings.options = optionsOf(group_default::kBm3d, 10);
    // The change must come after the options are filled in, or they would overwrite it.
    c.change(settings);
    GroupCall call;
    GroupFault fault;
    EXPECT_FALSE(makeGroupCall(settings, call, fault)) << c.what;
    EXPECT_EQ(fault.kind, c.kind) << c.what;
    EXPECT_EQ(fault.stage, c.stage) << c.what;
  }
  // The first pixel that is not finite, or too large, by its place.
  picture[5 * 12 + 7] = std::nan("");
  picture[9 * 12 + 2] = 1e300;
  GroupSettings settings;
  settings.picture = picture.data();
  settings.height = 12;
  settings.width = 12;
  settings.row = 12;
  settings.options = optionsOf(group_default::kBm3d, 10);
  GroupCall call;
  GroupFault fault;
  EXPECT_FALSE(makeGroupCall(settings, call, fault));
  EXPECT_EQ(fault.kind, Kind::kTooLarge);
  // Rows and columns count from 0: element 9 * 12 + 2 = 110 is row 9, column 2.
  EXPECT_EQ(fault.row, 9u);
  EXPECT_EQ(fault.column, 2u);
}

}  // namespace
}  // namespace brivel::testing
