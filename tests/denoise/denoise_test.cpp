// SPDX-License-Identifier: BSD-3-Clause
// The denoising module equal, bit for bit, to the separate modules and pasting, for any thread
// count, every option and CPU variant; its progress changes nothing.
#include "core/denoise/denoise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "core/denoise/denoise_contract.hpp"
#include "core/grid/grid.hpp"
#include "support/module_call.hpp"
#include "support/pictures.hpp"
#include "support/system.hpp"

namespace brivel::testing {
namespace {

// The picture through the separate modules: brivel_patches, Pick_Dir (on the guide's
// patches when there is a guide), Brivel_Forward_Complex, Brivel_Keep (rule 5: by the
// guide's coefficients along the same directions), Brivel_Backward_Complex, Brivel_Paste
// (weighted: each patch by the inverse of what is left of it, computed here from its
// definition).
// Candidates 1 and 2 and the choice by the least expected error: the DCT's patches go
// through Brivel_Block_Transform instead, and the choice is made here from its definition
// (the least sum of Wiener gains of the guide's coefficients from `exempt` on, in order).
struct Stage {
  // The value's meaning follows the rule: under rules other than 5 it goes to Brivel_Keep as it
  // stands, while under rule 5 it is also the s of gainOf. The first `exempt` coefficients of a
  // patch stay out of the least-error sum and count as 1 each in the Wiener weight.
  double rule = 3, value = 0, exempt = 0;
  bool weighted = false;
  // Null means that the picture guides itself: its own patches then choose the candidates. The
  // pointer is not owned, so the vector must outlive the call of throughTheModules.
  const std::vector<double>* guide = nullptr;
  // 0 allows the table's directions only, 1 the directions and the DCT, 2 the DCT alone.
  double candidates = 0;
  // Has no effect when candidates is 2, since that case is tested first and leaves nothing to
  // choose.
  bool leastError = false;
};

// The Wiener gain of coefficient g at noise level s: g = 30 and s = 15 give 1 / (1 + 0.25) = 0.8.
// The test for s == 0 avoids 0 / 0 when g is zero too; with g zero and s positive the quotient is
// infinite and the gain 0. The results are compared by bits, so an algebraically equal form that
// rounds differently, such as g * g / (g * g + s * s), could break the tests.
double gainOf(double g, double s) {
  return s == 0.0 ? 1.0 : 1.0 / (1.0 + (s / std::fabs(g)) * (s / std::fabs(g)));
}

// Works in the order cut, choose a candidate for each patch, transform, keep, transform back,
// weigh and paste. The choice is made once, on the guide's patches, and the same choice then
// serves the picture's coefficients, the guide's and the way back.
std::vector<double> throughTheModules(const std::vector<double>& picture, std::size_t height,
                                      std::size_t width, const Array& table,
                                      const PatchShape& shape, double k, double level,
                                      const Stage& stage) {
  PatchGrid grid;
  makeGrid(height, width, shape, grid);
  // M values a patch and N patches: value j of patch p lies at p * M + j in each coefficient
  // vector below.
  const std::size_t M = shape.values(), N = grid.count();
  const auto cut = [&](const std::vector<double>& from) {
    std::vector<double> values(N * M);
    cutAllPatches(from.data(), grid, values.data(), 1);
    return testhost::makeReal(M, N, values);
  };
  const Array patches = cut(picture);
  // Without a guide the picture is cut a second time, so the code below needs no separate path for
  // that case.
  const Array guidePatches = cut(stage.guide != nullptr ? *stage.guide : picture);
  const Array kArg = testhost::makeScalar(k), levelArg = testhost::makeScalar(level),
              ruleArg = testhost::makeScalar(stage.rule),
              valueArg = testhost::makeScalar(stage.value),
              exemptArg = testhost::makeScalar(stage.exempt);
  // The table has one column a direction. The directions count from 0 to D - 1, which leaves D
  // itself free to stand for the DCT.
  const std::size_t D = testhost::shapeOf(table.get())[1];
  // The inputs of Brivel_Block_Transform go by position: the inverse flag is the fifth, so the
  // empty level has to fill the fourth place on the way back. The forward calls stop after the
  // size.
  const Array dctKind = testhost::makeScalar(2), inverse = testhost::makeScalar(1),
              emptyLevel = testhost::makeReal(0, 0),
              size = testhost::makeReal(
                  1, 2, {static_cast<double>(shape.height), static_cast<double>(shape.width)});
  const auto dctOf = [&](const Array& of) {
    return testhost::realPart(
        outputOf(Brivel_Block_Transform_mexFunction, {of.get(), dctKind.get(), size.get()}).get());
  };
  // Every patch's candidate, counted from 0 (D: the DCT).
  std::vector<double> chosen(N, 0.0);
  // Tested before leastError, so a stage with the DCT alone gives it to each patch even when the
  // least error is asked for.
  if (stage.candidates == 2) {
    std::fill(chosen.begin(), chosen.end(), static_cast<double>(D));
  } else if (stage.leastError) {
    // With six directions and candidates 1 the count is 7, and the last round, d = 6, is the DCT.
    std::vector<double> best(N, 0.0);
    const std::size_t count = D + (stage.candidates == 1 ? 1 : 0);
    for (std::size_t d = 0; d < count; ++d) {
      std::vector<double> coefficients;
      if (d == D) {
        coefficients = dctOf(guidePatches);
      } else {
        // Sends all N patches along the same direction d, so one call gives this candidate's
        // coefficients for the whole picture. Directions go in counted from 0.
        const Array all = testhost::makeReal(1, N, std::vector<double>(N, static_cast<double>(d)));
        coefficients = testhost::realPart(
            outputOf(Brivel_Forward_Complex_mexFunction,
                     {guidePatches.get(), all.get(), table.get(), levelArg.get()})
                .get());
      }
      for (std::size_t p = 0; p < N; ++p) {
        double sum = 0.0;
        // The terms are added from `exempt` upwards because floating-point sums depend on their
        // order, and a last-bit difference could change which candidate wins.
        for (std::size_t j = static_cast<std::size_t>(stage.exempt); j < M; ++j) {
          sum += gainOf(coefficients[p * M + j], stage.value);
        }
        // The first candidate sets the start, so the zeros in `best` are never compared against.
        // The strict comparison leaves a tie with the lower candidate: at value 0 each gain is 1,
        // so with M = 64 and exempt 1 all sums are 63 and direction 0 stays.
        if (d == 0 || sum < best[p]) {
          best[p] = sum;
          chosen[p] = static_cast<double>(d);
        }
      }
    }
  } else {
    chosen = testhost::realPart(outputOf(Pick_Dir_mexFunction, {guidePatches.get(), table.get(),
                                                                kArg.get(), levelArg.get()})
                                    .get());
    // Pick_Dir counts directions from 1, while the transforms and `chosen` count from 0.
    for (double& v : chosen) v -= 1.0;
  }
  // A copy, because `chosen` must keep the mark D for byCandidate, while the directional
  // transforms need a real column of the table for each patch.
  std::vector<double> geometry = chosen;
  // D is one past the last column. Direction 0 takes its place, and what it yields for those
  // patches is overwritten in byCandidate.
  for (double& v : geometry) v = v == static_cast<double>(D) ? 0.0 : v;  // DCT patches: any
  const Array g = testhost::makeReal(1, N, geometry);
  // A patch's coefficients by its candidate: the transform along its direction, or its DCT.
  const auto byCandidate = [&](const Array& along, const std::vector<double>& dct) {
    // Starts from the directional result and replaces the M values of just those patches whose
    // candidate is D. With candidates 0 no patch has that mark, so the empty vector passed as
    // `dct` is not read.
    std::vector<double> values = testhost::realPart(along.get());
    for (std::size_t p = 0; p < N; ++p) {
      if (chosen[p] == static_cast<double>(D)) {
        std::copy(dct.begin() + static_cast<std::ptrdiff_t>(p * M),
                  dct.begin() + static_cast<std::ptrdiff_t>((p + 1) * M),
                  values.begin() + static_cast<std::ptrdiff_t>(p * M));
      }
    }
    return testhost::makeReal(M, N, values);
  };
  // When the DCT is allowed at all it is computed for all the patches, and byCandidate takes from
  // it only those that chose it.
  const bool dct = stage.candidates != 0;
  const Array c = byCandidate(outputOf(Brivel_Forward_Complex_mexFunction,
                                       {patches.get(), g.get(), table.get(), levelArg.get()}),
                              dct ? dctOf(patches) : std::vector<double>());
  // The guide's coefficients use the same `g` and the same choice as the picture's, so coefficient
  // j of patch p means the same in both arrays. Rule 5 and its weights compare them position by
  // position.
  const Array guideC =
      byCandidate(outputOf(Brivel_Forward_Complex_mexFunction,
                           {guidePatches.get(), g.get(), table.get(), levelArg.get()}),
                  dct ? dctOf(guidePatches) : std::vector<double>());
  // Only rule 5 takes the guide's coefficients, as a fifth input; the other rules decide from the
  // picture's own.
  const Array kept =
      stage.rule == 5 ? outputOf(Brivel_Keep_mexFunction, {c.get(), ruleArg.get(), valueArg.get(),
                                                           exemptArg.get(), guideC.get()})
                      : outputOf(Brivel_Keep_mexFunction,
                                 {c.get(), ruleArg.get(), valueArg.get(), exemptArg.get()});
  // Each patch must return by the transform it came by. Both inverses run over all the kept
  // coefficients, and the result of the wrong one is dropped for each patch.
  const Array back = byCandidate(
      outputOf(Brivel_Backward_Complex_mexFunction,
               {kept.get(), g.get(), table.get(), levelArg.get()}),
      dct ? testhost::realPart(
                outputOf(Brivel_Block_Transform_mexFunction,
                         {kept.get(), dctKind.get(), size.get(), emptyLevel.get(), inverse.get()})
                    .get())
          : std::vector<double>());
  std::vector<double> weights(N, 1.0);
  const std::vector<double> keptValues = testhost::realPart(kept.get()),
                            guideValues = testhost::realPart(guideC.get());
  // Measures what is left of each patch: the number of nonzero kept coefficients, or under rule 5
  // the sum of the squared gains, where an exempt coefficient counts as 1. A patch with 5 nonzero
  // coefficients weighs 1/5; under rule 5 at value 0 a patch of 64 values weighs 1/64.
  for (std::size_t p = 0; p < N; ++p) {
    double left = 0.0;
    for (std::size_t j = 0; j < M; ++j) {
      if (stage.rule != 5) {
        left += keptValues[p * M + j] != 0.0 ? 1.0 : 0.0;
      } else if (static_cast<double>(j) < stage.exempt) {
        left += 1.0;
      } else {
        const double gain = gainOf(guideValues[p * M + j], stage.value);
        left += gain * gain;
      }
    }
    // The floor of 1 avoids a division by zero when nothing is left, and gives such a patch the
    // weight 1.
    weights[p] = 1.0 / std::max(1.0, left);
  }
  const Array h = testhost::makeScalar(static_cast<double>(height)),
              w = testhost::makeScalar(static_cast<double>(width)),
              steps = testhost::makeReal(
                  1, 2,
                  {static_cast<double>(shape.stepDown), static_cast<double>(shape.stepAcross)}),
              weightArg = testhost::makeReal(1, N, weights);
  const Array pasted =
      stage.weighted
          ? outputOf(Brivel_Paste_mexFunction,
                     {back.get(), h.get(), w.get(), steps.get(), size.get(), weightArg.get()})
          : outputOf(Brivel_Paste_mexFunction,
                     {back.get(), h.get(), w.get(), steps.get(), size.get()});
  return testhost::realPart(pasted.get());
}

TEST(Denoise, EqualsTheSeparateModulesWhateverTheThreads) {
  // A fixed seed repeats the same pictures and tables on each run. The cases draw from one
  // generator in turn, so a case inserted in the middle changes the data of those after it.
  std::mt19937_64 rng(9);
  struct Case {
    std::size_t height, width;
    PatchShape shape;
    double k, level, rule, value, exempt;
  };
  // A shape is height, width, step down, step across. The cases range from fully overlapping
  // patches (steps of 1) to patches that only touch (8-by-8 with steps of 8, 2-by-16 with steps of
  // 2 and 16), with square and oblong patches and unequal steps between.
  const Case cases[] = {
      {23, 30, {4, 4, 1, 1}, 4, 9, 3, 30, 1},   {40, 33, {8, 8, 3, 3}, 8, 3, 4, 25, 0},
      {16, 16, {8, 8, 8, 8}, 2, 6, 1, 5, 1},    {9, 70, {4, 4, 2, 2}, 16, 2, 3, 0, 0},
      {100, 9, {2, 2, 1, 1}, 1, -1, 4, 10, 0},  {120, 130, {8, 8, 1, 1}, 8, 3, 3, 30, 1},
      {37, 41, {4, 8, 1, 1}, 4, 9, 3, 30, 1},   {41, 37, {8, 4, 2, 3}, 8, 3, 4, 25, 0},
      {30, 200, {2, 16, 2, 16}, 3, 9, 1, 6, 1}, {64, 66, {8, 8, 4, 1}, 8, 9, 3, 30, 1}};
  for (const Case& c : cases) {
    const PatchShape& shape = c.shape;
    const std::vector<double> picture = randomPicture(c.height, c.width, rng);
    const Array table = scanTable(shape.values(), 5, rng);
    // The reference is computed once on one thread, so the runs below on 3 and 8 threads are held
    // to it and not to a result of their own.
    setEnvironment("BRIVEL_NUM_THREADS", "1");
    const std::vector<double> expected = throughTheModules(
        picture, c.height, c.width, table, shape, c.k, c.level, Stage{c.rule, c.value, c.exempt});
    const Array p = testhost::makeReal(c.height, c.width, picture);
    const bool squareSteps = shape.stepDown == shape.stepAcross;
    // One step for both axes where they agree; a pair otherwise.
    const Array step = squareSteps ? testhost::makeScalar(static_cast<double>(shape.stepDown))
                                   : testhost::makeReal(1, 2,
                                                        {static_cast<double>(shape.stepDown),
                                                         static_cast<double>(shape.stepAcross)}),
                k = testhost::makeScalar(c.k), level = testhost::makeScalar(c.level),
                rule = testhost::makeScalar(c.rule), value = testhost::makeScalar(c.value),
                exempt = testhost::makeScalar(c.exempt),
                size = testhost::makeReal(
                    2, 1, {static_cast<double>(shape.height), static_cast<double>(shape.width)});
    // An oblong patch needs the size input, as 32 rows could be 4-by-8 or 8-by-4.
    for (const char* threads : {"1", "3", "8"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      // Square patches without the size: the table's rows give it.
      const Array out = shape.height == shape.width
                            ? outputOf(Brivel_Denoise_Picture_mexFunction,
                                       {p.get(), table.get(), step.get(), k.get(), level.get(),
                                        rule.get(), value.get(), exempt.get()})
                            : outputOf(Brivel_Denoise_Picture_mexFunction,
                                       {p.get(), table.get(), step.get(), k.get(), level.get(),
                                        rule.get(), value.get(), exempt.get(), size.get()});
      // Compares bits without a tolerance, so even a changed order of summation at the borders
      // between threads would fail here.
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected))
          << c.height << "x" << c.width << ", " << describe(shape) << ", " << threads << " threads";
    }
  }
  // The variable belongs to the whole process and would otherwise leave the last count, 8, to
  // tests that run later.
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// Directions picked on a guide, Wiener shrinkage by it, weighted pasting, two stages, and the
// block's 2-D DCT as a candidate (alone, or beside the directions chosen by the least expected
// error) in one call: the separate modules' bits, whatever the threads.
TEST(Denoise, GuidesWienerWeightsTwoStagesAndTheDctEqualTheSeparateModules) {
  std::mt19937_64 rng(13);
  struct Case {
    std::size_t height, width;
    PatchShape shape;
    double rule, value, sigma;  // rule 6: value the first stage's threshold
    bool weighted;
    double first = 0, second = 0;  // the candidates: of two stages' first, and of the (last)
    bool leastError = false;
  };
  // The Wiener cases with value 0 make each gain 1, so the shrinkage changes nothing and all
  // least-error sums tie; they hold the module to the same tie-break as the reference.
  const Case cases[] = {{40, 47, {8, 8, 1, 1}, 3, 40, 0, false},
                        {40, 47, {8, 8, 3, 3}, 3, 40, 0, true},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, false},
                        {33, 38, {4, 8, 2, 3}, 5, 15, 0, true},
                        {30, 35, {8, 8, 1, 1}, 6, 45, 15, false},
                        {30, 35, {4, 4, 1, 2}, 6, 45, 15, true},
                        {30, 35, {8, 8, 4, 4}, 5, 0, 0, true},
                        // Wide enough for several strips of columns on 3 and 8 threads.
                        {48, 300, {8, 8, 1, 1}, 6, 45, 15, true},
                        {160, 260, {4, 8, 2, 3}, 5, 15, 0, true},
                        // The DCT and the choice by the least expected error.
                        {30, 35, {8, 8, 1, 1}, 3, 40, 0, false, 0, 2, false},
                        {30, 35, {4, 8, 2, 3}, 4, 25, 0, true, 0, 2, false},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, true, 0, 2, false},
                        {33, 38, {8, 8, 2, 2}, 5, 15, 0, true, 0, 2, true},  // no choice left
                        {33, 38, {8, 8, 1, 1}, 5, 15, 0, false, 0, 0, true},
                        {33, 38, {4, 8, 1, 2}, 5, 15, 0, true, 0, 1, true},
                        {30, 35, {8, 8, 1, 1}, 5, 0, 0, true, 0, 1, true},
                        {30, 35, {8, 8, 1, 1}, 6, 40, 15, true, 2, 1, true},
                        {30, 35, {4, 4, 1, 2}, 6, 40, 15, false, 0, 1, true},
                        {30, 35, {8, 8, 2, 2}, 6, 40, 15, true, 2, 0, false},
                        {48, 300, {8, 8, 1, 1}, 6, 40, 15, true, 2, 1, true}};
  for (const Case& c : cases) {
    const PatchShape& shape = c.shape;
    const std::vector<double> picture = randomPicture(c.height, c.width, rng);
    std::vector<double> guide = picture;
    // A wave of amplitude 20 makes the guide differ from the picture, so a mix-up of the two would
    // show in the bits.
    for (std::size_t i = 0; i < guide.size(); ++i) {
      guide[i] += 20.0 * std::sin(0.3 * static_cast<double>(i));
    }
    const Array table = scanTable(shape.values(), 6, rng);
    const double k = 6, level = 9, exempt = 1;
    setEnvironment("BRIVEL_NUM_THREADS", "1");
    std::vector<double> expected;
    // Rule 6 is two passes over the same picture: hard rule 3 at the threshold, then rule 5 at
    // sigma with the first result as its guide. The second pass shrinks the original picture, not
    // the first result. The least-error choice belongs to the second pass alone, since the first
    // has no guide.
    if (c.rule == 6) {
      const std::vector<double> first =
          throughTheModules(picture, c.height, c.width, table, shape, k, level,
                            Stage{3, c.value, exempt, c.weighted, nullptr, c.first, false});
      expected =
          throughTheModules(picture, c.height, c.width, table, shape, k, level,
                            Stage{5, c.sigma, exempt, c.weighted, &first, c.second, c.leastError});
    } else {
      expected = throughTheModules(
          picture, c.height, c.width, table, shape, k, level,
          Stage{c.rule, c.value, exempt, c.weighted, &guide, c.second, c.leastError});
    }
    // Rule 6 takes pairs where the other rules take one number: the value is {threshold, sigma},
    // such as {45, 15}, and the candidates are {first, second}. Its guide input is empty because
    // the first stage supplies the guide.
    const Array p = testhost::makeReal(c.height, c.width, picture),
                g = c.rule == 6 ? testhost::makeReal(0, 0)
                                : testhost::makeReal(c.height, c.width, guide),
                step = testhost::makeReal(
                    1, 2,
                    {static_cast<double>(shape.stepDown), static_cast<double>(shape.stepAcross)}),
                size = testhost::makeReal(
                    1, 2, {static_cast<double>(shape.height), static_cast<double>(shape.width)}),
                value = c.rule == 6 ? testhost::makeReal(1, 2, {c.value, c.sigma})
                                    : testhost::makeScalar(c.value),
                kArg = testhost::makeScalar(k), levelArg = testhost::makeScalar(level),
                rule = testhost::makeScalar(c.rule), exemptArg = testhost::makeScalar(exempt),
                weighting = testhost::makeScalar(c.weighted ? 1 : 0),
                progress = testhost::makeScalar(0),
                candidates = c.rule == 6 ? testhost::makeReal(1, 2, {c.first, c.second})
                                         : testhost::makeScalar(c.second),
                choice = testhost::makeScalar(c.leastError ? 1 : 0);
    // Calls that take the defaults leave the last inputs out.
    const bool defaults = c.first == 0 && c.second == 0 && !c.leastError;
    for (const char* threads : {"1", "3", "8"}) {
      setEnvironment("BRIVEL_NUM_THREADS", threads);
      const Array out =
          defaults
              ? outputOf(Brivel_Denoise_Picture_mexFunction,
                         {p.get(), table.get(), step.get(), kArg.get(), levelArg.get(), rule.get(),
                          value.get(), exemptArg.get(), size.get(), g.get(), weighting.get()})
              : outputOf(Brivel_Denoise_Picture_mexFunction,
                         {p.get(), table.get(), step.get(), kArg.get(), levelArg.get(), rule.get(),
                          value.get(), exemptArg.get(), size.get(), g.get(), weighting.get(),
                          progress.get(), candidates.get(), choice.get()});
      EXPECT_TRUE(sameBits(testhost::realPart(out.get()), expected))
          << "rule " << c.rule << ", candidates " << c.first << " " << c.second
          << (c.leastError ? ", least error" : "") << (c.weighted ? ", weighted, " : ", ")
          << describe(shape) << ", " << threads << " threads";
    }
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// The same calls in the core, on every CPU variant this machine runs and thread counts that
// split even small bands: the bits of the baseline variant on one thread.
TEST(Denoise, EveryOptionGivesTheSameBitsOnEveryVariant) {
  std::mt19937_64 rng(15);
  const std::size_t height = 150, width = 44;  // 147 rows of positions: three chunks a column
  const std::vector<double> picture = randomPicture(height, width, rng);
  std::vector<double> guide = picture;
  // The guide is a changed copy, so that using the picture in its place would give other bits.
  for (double& v : guide) v = 0.5 * v + 50.0;
  // Column-major values stored row by row, and back.
  const auto byRowsOf = [&](const std::vector<double>& values) {
    // Pixel (y, x) moves from y + x * height to y * width + x: with height 150 and width 44, pixel
    // (1, 2) goes from 301 to 46.
    std::vector<double> rows(values.size());
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) rows[y * width + x] = values[y + x * height];
    return rows;
  };
  const auto byColumns = [&](const std::vector<double>& rows) {
    std::vector<double> values(rows.size());
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) values[y + x * height] = rows[y * width + x];
    return values;
  };
  const std::vector<double> pictureByRows = byRowsOf(picture), guideByRows = byRowsOf(guide);
  // The 32 rows are the 4 * 8 values of the patch used below. The table, the grid's shape and
  // rule.M must change together.
  const Array tableArray = scanTable(32, 5, rng);
  const std::vector<double> table = testhost::realPart(tableArray.get());
  struct Case {
    KeepRule rule;
    double value;
    bool guided, weighted, twoStages;
    DenoiseCandidates candidates{};
    DenoiseCandidates firstCandidates{};
    bool leastError = false;
  };
  // The flag says whether the table's directions compete too: true puts the DCT beside them, false
  // leaves it alone.
  const DenoiseCandidates withDct{true, &entryOf(BlockKind::kDct)};
  const DenoiseCandidates dctAlone{false, &entryOf(BlockKind::kDct)};
  for (const Case& c :
       {Case{KeepRule::kHardThreshold, 40, true, true, false},
        Case{KeepRule::kWiener, 15, true, false, false},
        Case{KeepRule::kWiener, 15, true, true, false},
        Case{KeepRule::kHardThreshold, 45, false, true, true},
        Case{KeepRule::kSoftThreshold, 20, false, false, false},
        Case{KeepRule::kWiener, 15, true, true, false, withDct, {}, true},
        Case{KeepRule::kHardThreshold, 45, false, true, true, withDct, dctAlone, true}}) {
    // The call holds bare pointers to the picture, the guide and the table, so those vectors must
    // stay alive and keep their size until the last run that uses it.
    DenoiseCall call;
    call.picture = picture.data();
    call.guide = c.guided ? guide.data() : nullptr;
    ASSERT_TRUE(makeGrid(height, width, {4, 8, 1, 3}, call.grid));
    call.table = table.data();
    call.D = 5;
    call.k = 6;
    call.level = 9;
    call.rule.M = 32;
    call.rule.rule = c.rule;
    // The one-stage Wiener cases carry their noise level, 15, in this field. The two-stage cases
    // carry the first stage's threshold, 45, here, and the second stage's level goes in sigma.
    call.rule.threshold = c.value;
    call.rule.exempt = 1;
    call.weighted = c.weighted;
    call.twoStages = c.twoStages;
    call.sigma = 15;
    call.candidates = c.candidates;
    call.firstCandidates = c.firstCandidates;
    call.leastError = c.leastError;
    std::vector<double> expected(height * width);
    {
      // A default Execution makes the reference. The workspace is allocated for the call and the
      // execution it will serve before denoisePicture runs, and the block frees it before the
      // loops start.
      Execution one;
      DenoiseWorkspace workspace;
      ASSERT_TRUE(workspace.allocate(call, one));
      denoisePicture(call, expected.data(), workspace, one);
    }
    for (CpuVariant variant : kAllCpuVariants) {
      // Running a variant the processor lacks could stop the test with an illegal instruction, so
      // it is skipped; how many variants are compared depends on the machine.
      if (!cpuRuns(variant)) continue;
      for (std::size_t threads : {1, 3, 8}) {
        Execution execution;
        execution.threads = threads;
        execution.variant = variant;
        execution.splitSmallCalls = true;
        DenoiseWorkspace workspace;
        ASSERT_TRUE(workspace.allocate(call, execution));
        // The fill of -7 makes a pixel that was not written show up as a difference instead of
        // passing by chance.
        std::vector<double> out(height * width, -7.0);
        denoisePicture(call, out.data(), workspace, execution);
        EXPECT_TRUE(sameBits(out, expected))
            << cpuVariantName(variant) << ", " << threads << " threads, rule "
            << static_cast<int>(c.rule) << (c.weighted ? ", weighted" : "")
            << (c.twoStages ? ", two stages" : "");
        // The same picture stored row by row, as NumPy holds it: the same bits, stored so.
        DenoiseCall byRows = call;
        byRows.rowMajor = true;
        byRows.picture = pictureByRows.data();
        byRows.guide = c.guided ? guideByRows.data() : nullptr;
        DenoiseWorkspace rowsWorkspace;
        ASSERT_TRUE(rowsWorkspace.allocate(byRows, execution));
        std::vector<double> rowsOut(height * width, -7.0);
        denoisePicture(byRows, rowsOut.data(), rowsWorkspace, execution);
        // The result is turned back to column order first, so both layouts are held to the same
        // reference.
        EXPECT_TRUE(sameBits(byColumns(rowsOut), expected))
            << "row by row, " << cpuVariantName(variant) << ", " << threads << " threads, rule "
            << static_cast<int>(c.rule) << (c.weighted ? ", weighted" : "")
            << (c.twoStages ? ", two stages" : "");
      }
    }
  }
}

// Asked for, the module prints its progress as it passes tenths of its work, ending at 100%,
// and gives the same bits as without.
TEST(Denoise, PrintsItsProgressWithoutChangingTheResult) {
  std::mt19937_64 rng(16);
  // With steps of 1 there are 1400 - 8 + 1 = 1393 columns of positions, and the two stages of rule
  // 6 pass over 2 * 1393 = 2786, the total the last line must show.
  const std::size_t height = 300, width = 1400;  // 8-by-8 patches: 1393 columns of positions
  const Array picture = testhost::makeReal(height, width, randomPicture(height, width, rng)),
              table = scanTable(64, 4, rng), one = testhost::makeScalar(1),
              k = testhost::makeScalar(8), level = testhost::makeScalar(9),
              rule = testhost::makeScalar(6), value = testhost::makeReal(1, 2, {70, 20}),
              empty = testhost::makeReal(0, 0);
  // Throws away what was printed before, so the check for silence below sees the quiet call alone.
  testhost::takePrinted();
  const Array quiet = outputOf(Brivel_Denoise_Picture_mexFunction,
                               {picture.get(), table.get(), one.get(), k.get(), level.get(),
                                rule.get(), value.get(), one.get()});
  EXPECT_EQ(testhost::takePrinted(), "");
  // Progress is the twelfth input, so three empties hold the places of the size, the guide and the
  // weighting. The quiet call leaves these out, and the comparison of bits also requires an empty
  // input to act like an omitted one. `one` serves as step, exempt and progress.
  const Array told =
      outputOf(Brivel_Denoise_Picture_mexFunction,
               {picture.get(), table.get(), one.get(), k.get(), level.get(), rule.get(),
                value.get(), one.get(), empty.get(), empty.get(), empty.get(), one.get()});
  EXPECT_TRUE(sameBits(testhost::realPart(told.get()), testhost::realPart(quiet.get())));
  // One line a tenth passed (a tenth the calling thread did not see pass is left out),
  // rising, the last at 100% of both stages' columns of positions.
  const std::string printed = testhost::takePrinted();
  std::istringstream lines(printed);
  std::string line;
  std::vector<int> percents;
  const std::string prefix = "Brivel_Denoise_Picture: ";
  while (std::getline(lines, line)) {
    // A search that may match only at position 0 is a test for the prefix. It has to stop the test
    // on failure, because the next line cuts the prefix off unchecked.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << printed;
    // std::stoi stops at the first character that is not a digit, so "100% (2786 of ..." gives
    // 100.
    percents.push_back(std::stoi(line.substr(prefix.size())));
  }
  // Without this, an empty list would pass the checks of order below, as it counts as sorted and
  // has no neighbours.
  ASSERT_FALSE(percents.empty());
  EXPECT_LE(percents.size(), 10u) << printed;
  // Sorted and without equal neighbours together mean strictly rising, so no tenth may be reported
  // twice, not even where the second stage takes over.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) &&
              std::adjacent_find(percents.begin(), percents.end()) == percents.end())
      << printed;
  EXPECT_NE(printed.find("100% (2786 of 2786 columns of patches)"), std::string::npos) << printed;
}

}  // namespace
}  // namespace brivel::testing
