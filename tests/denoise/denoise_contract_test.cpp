// SPDX-License-Identifier: BSD-3-Clause
// The denoising module's checks, in its words, and the typed settings' first fault.
#include "core/denoise/denoise_contract.hpp"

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

// Hands faulty settings to the denoising entry points and checks which fault is reported, at two
// levels. The first two tests call the modules through host arrays and compare the text from
// errorOf word for word, with positions counted from 1. The last test fills a DenoiseSettings
// directly and reads the DenoiseFault from makeDenoiseCall, with positions counted from 0. Cases
// start from inputs that pass and alter what is under test, so the reported fault can be traced to
// that change. Where several faults are present at once, the expected one pins the order of the
// checks.
TEST(Denoise, ChecksItsArguments) {
  std::mt19937_64 rng(10);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  // The 16 rows make the patches 4-by-4 when no patch size is given, which is where the limits in
  // the messages below come from: steps from 1 to 4, and a picture of at least 4-by-4.
  const Array table = scanTable(16, 2, rng);
  const Array one = testhost::makeScalar(1), four = testhost::makeScalar(4),
              five = testhost::makeScalar(5), two = testhost::makeScalar(2),
              three = testhost::makeScalar(3);
  const auto error = [](std::initializer_list<const mxArray*> inputs) {
    return errorOf(Brivel_Denoise_Picture_mexFunction, 1, inputs);
  };
  EXPECT_EQ(error({picture.get(), table.get(), one.get()}),
            "There are at least 7 input parameters required!");
  // A step of 5 would jump over pixels between neighbouring 4-by-4 patches, so the upper limit is
  // the patch side and not a fixed number.
  EXPECT_EQ(error({picture.get(), table.get(), five.get(), four.get(), two.get(), three.get(),
                   one.get()}),
            "The step (third input) must be a whole number from 1 to 4!");
  EXPECT_EQ(
      error({picture.get(), table.get(), one.get(), four.get(), two.get(), two.get(), one.get()}),
      "The rule (sixth input) must be 1 (largest of every patch), 3 (hard threshold), 4 "
      "(soft threshold), 5 (Wiener shrinkage by the guide) or 6 (two stages)!");
  // Three rows are one too few for a 4-by-4 patch although the 8 columns are enough: one short
  // side must be sufficient for the refusal.
  const Array small = testhost::makeReal(3, 8);
  EXPECT_EQ(
      error({small.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "The picture (first input) is smaller than a patch (4-by-4)!");
  // Four rows stand for 2-by-2 patches, so the 8-by-8 picture and the step of 1 still fit. The
  // column repeats 1 and lacks 4, while each entry taken alone is within 1 to 4; a range check by
  // itself would let it through.
  const Array bent = testhost::makeReal(4, 1, {1, 1, 2, 3});
  EXPECT_EQ(
      error({picture.get(), bent.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
      "Column 1 of the Table is not a permutation of the pixels 1 to 4!");
  // h-by-w patches: the size must fit the table, the picture and the steps.
  const Array table8 = scanTable(8, 2, rng), twoByFour = testhost::makeReal(1, 2, {2, 4}),
              twoByThree = testhost::makeReal(1, 2, {2, 3}), zero = testhost::makeScalar(0),
              threeOne = testhost::makeReal(1, 2, {3, 1}), bare = testhost::makeReal(2, 2),
              eightByOne = testhost::makeReal(1, 2, {8, 1});
  // The table of 8 rows has no square patch, so the size has to be given. 2-by-3 covers 6 pixels
  // and not 8; 2-by-4 fits, but then a step of 3 down exceeds the height of 2, and the 2-by-2
  // picture is high enough yet too narrow. The last call passes 15 inputs, one over the limit, and
  // its 8-by-1 patch size does match the table, so the count is what it is refused for.
  const std::pair<std::string, std::string> shapes[] = {
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), twoByThree.get()}),
       "The patch size (ninth input) (2-by-3) does not fit the Table (second input): 8 rows!"},
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get()}),
       "The Table (second input) must have n^2 rows (n-by-n patches), or the patch size (ninth "
       "input) be given!"},
      {error({picture.get(), table8.get(), threeOne.get(), four.get(), two.get(), three.get(),
              one.get(), zero.get(), twoByFour.get()}),
       "The step (third input) must be from 1 to 2 down and from 1 to 4 across!"},
      {error({bare.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), twoByFour.get()}),
       "The picture (first input) is smaller than a patch (2-by-4)!"},
      {error({picture.get(), table8.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), eightByOne.get(), bare.get(), zero.get(), one.get(), zero.get(),
              zero.get(), one.get()}),
       "There are at most 14 input parameters allowed!"},
  };
  // The calls have all run by now, while the array was being filled. The loop only compares texts,
  // and EXPECT_EQ lets the remaining cases be checked after a mismatch.
  for (const auto& [got, message] : shapes) {
    EXPECT_EQ(got, message);
  }
  // Guides, Wiener shrinkage, two stages and the weighting.
  const Array empty = testhost::makeReal(0, 0), five8 = testhost::makeScalar(5),
              six = testhost::makeScalar(6), pairValue = testhost::makeReal(1, 2, {30, 10}),
              guide = testhost::makeReal(8, 8, randomPicture(8, 8, rng)),
              huge = testhost::makeReal(8, 8, std::vector<double>(64, 1e153));
  // The first value out of bounds is the one named, wherever it is.
  std::vector<double> faulty = randomPicture(8, 8, rng);
  // Host arrays are stored column by column, so index 4 * 8 + 2 is row 2 of column 4 counted from
  // 0, which the message words as (3, 5).
  faulty[4 * 8 + 2] = std::numeric_limits<double>::infinity();
  // This NaN sits at (2, 7), in an earlier row than the infinity but later in memory (index 49
  // against 34). Expecting (3, 5) therefore pins a search that goes down the columns, not along
  // the rows.
  faulty[6 * 8 + 1] = std::numeric_limits<double>::quiet_NaN();
  const Array withInfinity = testhost::makeReal(8, 8, faulty);
  faulty[4 * 8 + 2] = 0.0;
  // Index 47 is (8, 6), just ahead of the NaN left at index 49, so the oversized value must be
  // named first even though a non-finite one follows. Its negative sign shows that the bound
  // applies to the magnitude.
  faulty[5 * 8 + 7] = -1e154;
  const Array withLarge = testhost::makeReal(8, 8, faulty);
  // The picture filled with 1e153 separates the two bounds: it is below the 1.676e+153 of a single
  // stage and above the 4.19e+152 of two stages, a quarter of that. Hence it is refused as the
  // picture of rule 6 but accepted as the guide of rule 5 in the last case.
  const std::pair<std::string, std::string> guides[] = {
      {error({withInfinity.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
              one.get()}),
       "The picture (first input) holds a NaN or an infinite value at (3, 5)!"},
      {error({withLarge.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
              one.get()}),
       "The picture (first input) holds a value too large to transform at (8, 6): with 4-by-4 "
       "patches every value must be at most 1.676e+153 in size!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), five8.get(), one.get(),
              zero.get(), empty.get(), empty.get()}),
       "Wiener shrinkage (rule 5) needs a guide (tenth input)!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), six.get(),
              pairValue.get(), zero.get(), empty.get(), guide.get()}),
       "Two stages (rule 6) make their own guide: the guide (tenth input) must be empty!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), six.get(), one.get()}),
       "The value (seventh input) of two stages (rule 6) must be [threshold sigma]: the first "
       "stage's hard threshold and the noise sigma of the second's Wiener shrinkage!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              zero.get(), empty.get(), bare.get()}),
       "The guide (tenth input) must be empty or a real 8-by-8 picture, as the picture is!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              empty.get(), empty.get(), empty.get(), two.get()}),
       "The weighting (eleventh input) must be 0 (plain means) or 1 (a weight a patch)!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get(),
              empty.get(), empty.get(), empty.get(), empty.get(), two.get()}),
       "The progress (twelfth input) must be 0 (silent) or 1 (printed)!"},
      {error(
           {huge.get(), table.get(), one.get(), four.get(), two.get(), six.get(), pairValue.get()}),
       "The picture (first input) holds a value too large to transform at (1, 1): with 4-by-4 "
       "patches in two stages every value must be at most 4.19e+152 in size!"},
      {error({picture.get(), table.get(), one.get(), four.get(), two.get(), five8.get(), one.get(),
              zero.get(), empty.get(), huge.get()}),
       ""},  // the guide's bound is the picture's
  };
  for (const auto& [got, message] : guides) {
    EXPECT_EQ(got, message);
  }
  // The candidates and the choice.
  const Array three8 = testhost::makeScalar(3), pairDct = testhost::makeReal(1, 2, {1, 1}),
              triple = testhost::makeReal(1, 3, {0, 0, 2}),
              firstDct = testhost::makeReal(1, 2, {2, 1});
  // Sends all 14 inputs, since the candidates and the choice are the last two. The optional inputs
  // not under test are passed as zero or empty, which keeps them from causing a refusal of their
  // own.
  const auto choose = [&](const Array& rule, const Array& value, const Array& guideArg,
                          const Array& candidates, const Array& choice) {
    return error({picture.get(), table.get(), one.get(), four.get(), two.get(), rule.get(),
                  value.get(), zero.get(), empty.get(), guideArg.get(), empty.get(), empty.get(),
                  candidates.get(), choice.get()});
  };
  // The rules under test depend on each other: candidates 1 need choice 1, and choice 1 needs rule
  // 5 or 6. With rule 6 a pair gives each stage its code, and the first stage may not use 1, so [1
  // 1] is refused while [2 1] passes with choice 1. A single code belongs to the second stage,
  // which is why rule 6 with candidates 1 and choice 0 fails on the choice. The last three cases
  // are combinations that must be accepted.
  const std::pair<std::string, std::string> choices[] = {
      {choose(three, one, empty, three8, zero),
       "The candidates (thirteenth input) must be 0 (the Table's directions), 1 (those and the "
       "2-D DCT) or 2 (the 2-D DCT alone)!"},
      {choose(six, pairValue, empty, pairDct, one),
       "The first stage's candidates (thirteenth input) must be 0 (the Table's directions) or 2 "
       "(the 2-D DCT alone)!"},
      {choose(three, one, empty, pairDct, zero),
       "The candidates (thirteenth input) must be a real scalar!"},
      {choose(six, pairValue, empty, triple, zero),
       "The candidates (thirteenth input) of two stages must be one code (the second stage's) "
       "or [first second]!"},
      {choose(three, one, empty, zero, two),
       "The choice (fourteenth input) must be 0 (Pick_Dir's) or 1 (the least expected error)!"},
      {choose(three, one, empty, two, one),
       "The choice by the least expected error (fourteenth input) needs Wiener shrinkage (rule "
       "5 or 6)!"},
      {choose(five8, one, guide, one, zero),
       "The directions and the 2-D DCT (candidates 1, thirteenth input) need the choice by the "
       "least expected error (choice 1, fourteenth input)!"},
      {choose(six, pairValue, empty, one, zero),
       "The directions and the 2-D DCT (candidates 1, thirteenth input) need the choice by the "
       "least expected error (choice 1, fourteenth input)!"},
      {choose(six, pairValue, empty, firstDct, one), ""},
      {choose(three, one, empty, two, zero), ""},
      {choose(five8, one, guide, one, one), ""},
  };
  for (const auto& [got, message] : choices) {
    EXPECT_EQ(got, message);
  }
}

// Keeping, pasting and denoising read nothing in part: an array of more dimensions, a vector
// or a complex number where a scalar goes, a complex table, are refused with a message that
// names the argument, and so is a picture too large to transform.
TEST(Denoise, TheExperimentModulesRefuseWhatTheyWouldReadInPart) {
  std::mt19937_64 rng(11);
  const Array picture = testhost::makeReal(8, 8, randomPicture(8, 8, rng));
  const Array table = scanTable(16, 2, rng);
  const Array one = testhost::makeScalar(1), two = testhost::makeScalar(2),
              three = testhost::makeScalar(3), four = testhost::makeScalar(4),
              eight = testhost::makeScalar(8);
  const Array cube = testhost::makeArray({8, 8, 3}), pair = testhost::makeReal(1, 2, {4, 9}),
              imaginary = testhost::makeComplex(1, 1, {2}, {3});
  // The real part is kept as a valid table and only an imaginary part of ones is added. A module
  // that read just the real part would accept it without a word.
  std::vector<double> tableValues = testhost::realPart(table.get());
  const Array complexTable = testhost::makeComplex(16, 2, tableValues, std::vector<double>(32, 1));
  // 1e308 is still a finite double, so this picture gets past a test for NaN and infinity and has
  // to be caught by the size bound.
  const Array huge = testhost::makeReal(8, 8, std::vector<double>(64, 1e308));
  // Nine patches of 16 pixels are what an 8-by-8 picture gives at step 2: (8 - 4) / 2 + 1 = 3
  // positions each way. The cube holds the same 144 values as 16-by-3-by-3, so a check of the
  // element count alone could not tell the two apart.
  const Array patches = testhost::makeReal(16, 9), patchCube = testhost::makeArray({16, 3, 3});
  const auto keep = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Keep_mexFunction, 1, in);
  };
  const auto paste = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Paste_mexFunction, 1, in);
  };
  const auto denoise = [](std::initializer_list<const mxArray*> in) {
    return errorOf(Brivel_Denoise_Picture_mexFunction, 1, in);
  };
  // A pair is a legal form for a step, down and across, so [4 9] is refused for its range, as 9
  // exceeds the patch side of 4. The complex scalar in the same place is refused for its form,
  // with a different message.
  const std::pair<std::string, std::string> cases[] = {
      {keep({cube.get(), one.get(), two.get()}),
       "The coefficients (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {keep({picture.get(), pair.get(), two.get()}),
       "The rule (second input) must be a real scalar!"},
      {keep({picture.get(), one.get(), imaginary.get()}),
       "The kept count or threshold (third input) must be a real scalar!"},
      {keep({picture.get(), one.get(), two.get(), pair.get()}),
       "The number of exempt coefficients (fourth input) must be a real scalar!"},
      {paste({patchCube.get(), eight.get(), eight.get(), four.get()}),
       "The patches (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {paste({patches.get(), pair.get(), eight.get(), two.get()}),
       "The height (second input) must be a real scalar!"},
      {paste({patches.get(), eight.get(), eight.get(), imaginary.get()}),
       "The step (fourth input) must be one real whole number, or two (down, across)!"},
      {paste({patches.get(), eight.get(), eight.get(), two.get(), imaginary.get()}),
       "The patch size (fifth input) must be one real whole number, or two (down, across)!"},
      {denoise({cube.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
       "The picture (first input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {denoise({picture.get(), complexTable.get(), one.get(), four.get(), two.get(), three.get(),
                one.get()}),
       "The Table (second input) must be real!"},
      {denoise(
           {picture.get(), table.get(), pair.get(), four.get(), two.get(), three.get(), one.get()}),
       "The step (third input) must be a whole number from 1 to 4!"},
      {denoise({picture.get(), table.get(), imaginary.get(), four.get(), two.get(), three.get(),
                one.get()}),
       "The step (third input) must be one real whole number, or two (down, across)!"},
      {denoise({picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(),
                one.get(), one.get(), cube.get()}),
       "The patch size (ninth input) must be a 2-D matrix, not an array of 3 dimensions!"},
      {denoise({picture.get(), table.get(), one.get(), imaginary.get(), two.get(), three.get(),
                one.get()}),
       "The number of kept coefficients (fourth input) must be a real scalar!"},
      {denoise(
           {picture.get(), table.get(), one.get(), four.get(), two.get(), three.get(), pair.get()}),
       "The kept count or threshold (seventh input) must be a real scalar!"},
      {denoise({huge.get(), table.get(), one.get(), four.get(), two.get(), three.get(), one.get()}),
       "The picture (first input) holds a value too large to transform at (1, 1): with 4-by-4 "
       "patches every value must be at most 1.676e+153 in size!"},
  };
  for (const auto& [got, message] : cases) {
    EXPECT_EQ(got, message);
  }
}

// The typed settings both bindings fill: each fault found, first of several, its facts (the
// position in the picture's own layout) for each host to word.
TEST(Denoise, TypedSettingsNameTheirFirstFault) {
  using Kind = DenoiseFault::Kind;
  std::mt19937_64 rng(17);
  // The guide is a copy taken while the picture is still unaltered. The cases below spoil only the
  // picture, so a fault found in a guided case cannot come from values in the guide.
  std::vector<double> picture = randomPicture(12, 10, rng), guide = picture;
  std::vector<double> table(std::size_t{16} * 2);
  // Column 0 counts up from 1 to 16 and column 1 counts down from 16 to 1. Both are permutations,
  // and the known values let a case break a chosen entry in a predictable way.
  for (std::size_t d = 0; d < 2; ++d) {
    for (std::size_t j = 0; j < 16; ++j)
      table[d * 16 + j] = static_cast<double>(d == 0 ? j + 1 : 16 - j);
  }
  // The settings point into the shared vectors and hold no values of their own. A case may
  // therefore edit picture or table after this call and the edit is still seen through the
  // pointers. No guide is set here, so rules that need or forbid one depend on the case.
  const auto base = [&] {
    DenoiseSettings s;
    s.picture = picture.data();
    s.height = 12;
    s.width = 10;
    s.table = table.data();
    s.M = 16;
    s.D = 2;
    s.options.patch = PatchShape::square(4, 1);
    s.options.k = 4;
    s.options.level = 9;
    s.options.rule = 3;
    s.options.threshold = 30;
    s.options.exempt = 1;
    return s;
  };
  struct Case {
    const char* what;
    // Either alters the settings passed in or, through captured references, the shared picture and
    // table; the loop below restores those two before each case.
    std::function<void(DenoiseSettings&)> change;
    Kind kind;
    // Counted from 0, and left at 0 for faults that have no position. The loop compares them in
    // every case, so a stray position in such a fault also fails.
    std::size_t row = 0, column = 0;
  };
  const std::vector<Case> cases = {
      {"rule 2", [](DenoiseSettings& s) { s.options.rule = 2; }, Kind::kRule},
      {"value NaN", [](DenoiseSettings& s) { s.options.threshold = std::nan(""); },
       Kind::kValueNaN},
      {"patch of 9", [](DenoiseSettings& s) { s.options.patch = PatchShape::square(3, 1); },
       Kind::kPatchValues},
      {"small picture", [](DenoiseSettings& s) { s.height = 3; }, Kind::kSmallerThanPatch},
      {"Wiener alone", [](DenoiseSettings& s) { s.options.rule = 5; }, Kind::kWienerWithoutGuide},
      {"two stages, guided",
       [&](DenoiseSettings& s) {
         // The guide has the right shape, 12-by-10, so that its mere presence is the fault and not
         // its size.
         s.options.rule = 6;
         s.guide = guide.data();
         s.guideHeight = 12;
         s.guideWidth = 10;
       },
       Kind::kTwoStagesWithGuide},
      {"guide of another shape",
       [&](DenoiseSettings& s) {
         // Height and width are swapped, which keeps the count at 120 values. Only a comparison of
         // both sides can notice it.
         s.guide = guide.data();
         s.guideHeight = 10;
         s.guideWidth = 12;
       },
       Kind::kGuideShape},
      {"NaN, column-major", [&](DenoiseSettings&) { picture[3 * 12 + 5] = kNaN; },
       Kind::kPictureNotFinite, 5, 3},
      {"NaN, row-major",
       [&](DenoiseSettings& s) {
         // The same pixel, row 5 and column 3, is at index 53 here and at 41 in the column-major
         // case. Reading index 53 with the wrong layout would give row 5, column 4, so ignoring
         // rowMajor shows up as a wrong position.
         s.rowMajor = true;
         picture[5 * 10 + 3] = kNaN;
       },
       Kind::kPictureNotFinite, 5, 3},
      {"too large in two stages",
       [&](DenoiseSettings& s) {
         s.options.rule = 6;
         s.options.sigma = 20;
         // Over the bound of two stages but under that of one, so the fault appears only if the
         // rule is taken into account when the bound is chosen.
         picture[7] = 1e153;
       },
       Kind::kPictureTooLarge, 7, 0},
      {"table entry", [&](DenoiseSettings&) { table[16 + 4] = 17; }, Kind::kTableEntry, 4, 1},
      {"not a permutation", [&](DenoiseSettings&) { table[16 + 4] = 1; },
       Kind::kTableNotPermutation, 0, 1},
      {"negative threshold", [](DenoiseSettings& s) { s.options.threshold = -1; },
       Kind::kNegativeValue},
      {"negative sigma",
       [](DenoiseSettings& s) {
         s.options.rule = 6;
         s.options.sigma = -1;
       },
       Kind::kNegativeSigma},
      {"negative exempt", [](DenoiseSettings& s) { s.options.exempt = -1; }, Kind::kNegativeExempt},
  };
  // The case list is already built, but none of its functions has run yet, so these copies are
  // taken from unspoiled data.
  const std::vector<double> cleanPicture = picture, cleanTable = table;
  // The order matters: restore the buffers, build the settings, then apply the change. The call
  // and the fault are new in each pass, so no position is carried over from the case before.
  for (const Case& c : cases) {
    picture = cleanPicture;
    table = cleanTable;
    DenoiseSettings settings = base();
    c.change(settings);
    DenoiseCall call;
    DenoiseFault fault;
    EXPECT_FALSE(makeDenoiseCall(settings, call, fault)) << c.what;
    EXPECT_EQ(fault.kind, c.kind) << c.what;
    EXPECT_EQ(fault.row, c.row) << c.what;
    EXPECT_EQ(fault.column, c.column) << c.what;
  }
  // Two faults: the rule's comes first, then the picture's before the table's.
  picture = cleanPicture;
  table = cleanTable;
  DenoiseSettings settings = base();
  // Written after base() and still seen by the call, as the settings only point to the data. Both
  // faults then stay in place when the rule is spoiled as well, so the last check has three to
  // choose from.
  picture[0] = kNaN;
  table[0] = 99;
  DenoiseCall call;
  DenoiseFault fault;
  EXPECT_FALSE(makeDenoiseCall(settings, call, fault));
  EXPECT_EQ(fault.kind, Kind::kPictureNotFinite);
  settings.options.rule = 7;
  EXPECT_FALSE(makeDenoiseCall(settings, call, fault));
  EXPECT_EQ(fault.kind, Kind::kRule);
  picture = cleanPicture;
  table = cleanTable;
  // Confirms that the unaltered settings pass; otherwise the cases above could be failing for a
  // reason they all share.
  EXPECT_TRUE(makeDenoiseCall(base(), call, fault));
  // With 4-by-4 patches at step 1, a 12-by-10 picture has 12 - 4 + 1 = 9 positions down and 10 - 4
  // + 1 = 7 across, 63 patches in all.
  EXPECT_EQ(call.grid.count(), 9u * 7u);
}

}  // namespace
}  // namespace brivel::testing
