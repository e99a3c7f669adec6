// SPDX-License-Identifier: BSD-3-Clause
// The transform call contract, through both transform entries on the substitute host.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/module_call.hpp"

namespace brivel {
namespace {

using testhost::ClassId;
using testing::errorOf;

// Calls the forward and backward transform entries with well-formed, malformed, empty and
// oversized arguments and compares the error text, where an empty string means the call was
// accepted. Most tests start from a valid Call and replace one argument, so the message can only
// come from that argument. The arguments are passed in a fixed order: data, geometry, table,
// level. Both entries must behave alike, apart from the name they give their first argument.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One transform entry under test. The dataName is the word its messages use for the first
// argument, and name only labels failures.
struct Entry {
  const char* name;
  testhost::Entry entry;
  const char* dataName;
};
const Entry kEntries[] = {
    {"forward", Brivel_Forward_Complex_mexFunction, "patches"},
    {"backward", Brivel_Backward_Complex_mexFunction, "coefficients"},
};

// A well-formed call: 4 patches of 4 pixels, table of 2 permutation columns.
struct Call {
  // Values are listed column by column, so each of the three columns is one patch of four pixels
  // and the geometry needs three direction values.
  testhost::Array data = testhost::makeReal(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The 0.5 is valid with two table columns: its offsets are 2 .. 5, within the 8 table entries.
  testhost::Array geometry = testhost::makeReal(1, 3, {0, 1, 0.5});
  testhost::Array table = testhost::makeReal(4, 2, {1, 2, 3, 4, 2, 1, 4, 3});
  testhost::Array level = testhost::makeScalar(1);
};

TEST(TransformContract, CountMessagesInTheirOrder) {
  for (const Entry& e : kEntries) {
    Call c;
    const mxArray* d = c.data.get();
    const mxArray* g = c.geometry.get();
    const mxArray* t = c.table.get();
    const mxArray* l = c.level.get();
    // The output count 0 is wrong here as well, so this also pins that too many inputs are
    // reported before a bad output count.
    EXPECT_EQ(errorOf(e.entry, 0, {d, g, t, l, l}), "There are at most 4 input parameters allowed!")
        << e.name;
    EXPECT_EQ(errorOf(e.entry, 1, {d, g}), "There are at least 3 input parameters required!");
    EXPECT_EQ(errorOf(e.entry, 1, {}), "There are at least 3 input parameters required!");
    // Three inputs get past the general minimum and then fail with a message of their own, so four
    // are needed in practice.
    EXPECT_EQ(errorOf(e.entry, 1, {d, g, t}),
              "The decomposition level (fourth input) is required!");
    // Exactly one output is accepted: asking for none gives the same message as asking for two.
    EXPECT_EQ(errorOf(e.entry, 0, {d, g, t, l}), "There is only one output parameters allowed!");
    EXPECT_EQ(errorOf(e.entry, 2, {d, g, t, l}), "There is only one output parameters allowed!");
  }
}

TEST(TransformContract, ShapeAndValueMessages) {
  const std::string geometryMessage =
      "Number of patches is not equal to number of geometric information!";
  const std::string tableMessage =
      "Number of pixels in a patch is not equal to number of pixels in the Table";
  for (const Entry& e : kEntries) {
    struct Case {
      const char* what;
      testhost::Array replacement;
      int slot;
      std::string expected;
    };
    // Positions in the messages count from 1 and the table is listed by columns, so the 0 at index
    // 6 of a 4-row table is entry (3, 2). The 0-by-3 geometry has the right number of columns but
    // no values, hence a message other than the one for a wrong column count. The fraction 1.25
    // fails at its last pixel: 1.25 * 4 + 3 = 8, one past the last offset 7. The array is not
    // const and is rebuilt for each entry, because the loop below moves the replacements out.
    Case cases[] = {
        {"geometry as a column", testhost::makeReal(3, 1, {0, 1, 0}), 1, geometryMessage},
        {"geometry too short", testhost::makeReal(1, 2, {0, 1}), 1, geometryMessage},
        {"table rows", testhost::makeReal(3, 2, {1, 2, 3, 1, 2, 3}), 2, tableMessage},
        {"empty level", testhost::makeReal(0, 0), 3,
         "The decomposition level (fourth input) is empty!"},
        {"NaN level", testhost::makeScalar(kNaN), 3,
         "The decomposition level (fourth input) is NaN!"},
        {"0-by-N geometry", testhost::makeReal(0, 3), 1,
         "The geometric information holds fewer values than there are patches!"},
        {"entry 0", testhost::makeReal(4, 2, {1, 2, 3, 4, 2, 1, 0, 3}), 2,
         "Entry (3, 2) of the Table is not a pixel number from 1 to 4!"},
        {"entry M + 1", testhost::makeReal(4, 2, {1, 2, 3, 5, 2, 1, 4, 3}), 2,
         "Entry (4, 1) of the Table is not a pixel number from 1 to 4!"},
        {"entry -1", testhost::makeReal(4, 2, {-1, 2, 3, 4, 2, 1, 4, 3}), 2,
         "Entry (1, 1) of the Table is not a pixel number from 1 to 4!"},
        {"entry NaN", testhost::makeReal(4, 2, {1, 2, 3, 4, 2, kNaN, 4, 3}), 2,
         "Entry (2, 2) of the Table is not a pixel number from 1 to 4!"},
        {"direction D", testhost::makeReal(1, 3, {0, 2, 0}), 1,
         "The direction value of patch 2 does not select a column of the Table!"},
        {"direction -1", testhost::makeReal(1, 3, {0, 0, -1}), 1,
         "The direction value of patch 3 does not select a column of the Table!"},
        {"direction NaN", testhost::makeReal(1, 3, {kNaN, 0, 0}), 1,
         "The direction value of patch 1 does not select a column of the Table!"},
        {"direction Inf", testhost::makeReal(1, 3, {0, kInf, 0}), 1,
         "The direction value of patch 2 does not select a column of the Table!"},
        {"direction 1e300", testhost::makeReal(1, 3, {0, 0, 1e300}), 1,
         "The direction value of patch 3 does not select a column of the Table!"},
        {"fractional past the end", testhost::makeReal(1, 3, {1.25, 0, 0}), 1,
         "The direction value of patch 1 does not select a column of the Table!"},
    };
    for (Case& c : cases) {
      // A fresh set of arguments for each case keeps an earlier replacement from leaking into the
      // next one.
      Call call;
      // The order must match the argument order of the call, as the slot number of a case indexes
      // this array.
      testhost::Array* slots[] = {&call.data, &call.geometry, &call.table, &call.level};
      *slots[c.slot] = std::move(c.replacement);
      EXPECT_EQ(errorOf(e.entry, 1,
                        {call.data.get(), call.geometry.get(), call.table.get(), call.level.get()}),
                c.expected)
          << e.name << ": " << c.what;
    }
  }
}

TEST(TransformContract, EveryArgumentMustBeAFullDoubleMatrix) {
  // The first name is null because it depends on the entry. Slot 0 takes dataName instead, so no
  // string is ever built from the null pointer.
  const char* names[] = {nullptr, "geometric information (second input)", "Table (third input)",
                         "decomposition level (fourth input)"};
  const ClassId classes[] = {ClassId::Single, ClassId::Int32, ClassId::Uint8, ClassId::Logical,
                             ClassId::Char,   ClassId::Cell,  ClassId::Struct};
  for (const Entry& e : kEntries) {
    for (int slot = 0; slot < 4; ++slot) {
      const std::string what =
          slot == 0 ? std::string(e.dataName) + " (first input)" : std::string(names[slot]);
      const std::string expected = "The " + what + " must be a full double matrix!";
      // Variants 0 .. 6 index the seven classes and 7 stands for a sparse array. Adding a class
      // means moving the 7 here and in the choice below.
      for (int variant = 0; variant <= 7; ++variant) {
        Call call;
        testhost::Array* slots[] = {&call.data, &call.geometry, &call.table, &call.level};
        // The shape is read before the argument is replaced and then reused, so the size checks
        // have nothing to object to and only the class or the storage is wrong.
        const std::size_t rows = mxGetM(slots[slot]->get());
        const std::size_t cols = mxGetN(slots[slot]->get());
        *slots[slot] = variant == 7 ? testhost::makeSparse(rows, cols)
                                    : testhost::makeOfClass(classes[variant], rows, cols);
        EXPECT_EQ(
            errorOf(e.entry, 1,
                    {call.data.get(), call.geometry.get(), call.table.get(), call.level.get()}),
            expected)
            << e.name << " slot " << slot << " variant " << variant;
      }
    }
  }
}

TEST(TransformContract, AcceptsWhatTheContractAllows) {
  for (const Entry& e : kEntries) {
    Call call;
    // Any number of table columns, a geometry matrix with more rows than needed, complex
    // geometry, table and level (only their real parts are read), levels beyond the int range.
    testhost::Array wideTable = testhost::makeReal(4, 5, std::vector<double>(20, 2.0));
    // The largest value is 4, which selects the last of the five columns of wideTable, offsets 16
    // .. 19 of 20. It would be out of range for the two-column table of Call.
    testhost::Array tallGeometry = testhost::makeReal(2, 3, {0, 4, 1, 3, 2, 2});
    // A NaN in the real part would be refused, so acceptance shows that the imaginary part is not
    // checked. The table below does the same with eight NaN values.
    testhost::Array complexLevel = testhost::makeComplex(1, 1, {2}, {kNaN});
    testhost::Array complexTable =
        testhost::makeComplex(4, 2, {1, 2, 3, 4, 2, 1, 4, 3}, std::vector<double>(8, kNaN));
    // Infinite, huge, zero and negative levels are all accepted; among scalar levels only NaN has
    // a message of its own.
    for (double level : {-kInf, kInf, 1e300, -1e300, 0.0}) {
      testhost::Array l = testhost::makeScalar(level);
      EXPECT_EQ(
          errorOf(e.entry, 1, {call.data.get(), call.geometry.get(), call.table.get(), l.get()}),
          "")
          << e.name << " level " << level;
    }
    EXPECT_EQ(errorOf(e.entry, 1,
                      {call.data.get(), tallGeometry.get(), wideTable.get(), complexLevel.get()}),
              "");
    EXPECT_EQ(errorOf(e.entry, 1,
                      {call.data.get(), call.geometry.get(), complexTable.get(), call.level.get()}),
              "");
  }
}

TEST(TransformContract, EmptyShapes) {
  for (const Entry& e : kEntries) {
    struct Case {
      std::size_t M, N, D;
      bool complex;
    };
    // These cover no patches, no pixels and neither. A table without columns is accepted here
    // because patches without pixels need no table entry.
    const Case cases[] = {
        {4, 0, 2, false}, {4, 0, 2, true}, {0, 3, 2, false}, {0, 3, 0, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
      testhost::Array data = c.complex
                                 ? testhost::makeComplex(c.M, c.N, std::vector<double>(c.M * c.N),
                                                         std::vector<double>(c.M * c.N))
                                 : testhost::makeReal(c.M, c.N);
      // With 4 pixels and 2 columns this gives eight entries of 1, a valid pixel number. When M is
      // 0 it is empty.
      std::vector<double> tableValues(c.M * c.D, 1.0);
      testhost::Array table = testhost::makeReal(c.M, c.D, tableValues);
      testhost::Array geometry = testhost::makeReal(1, c.N);
      testhost::Array level = testhost::makeScalar(2);
      testhost::Array out =
          testing::outputOf(e.entry, {data.get(), geometry.get(), table.get(), level.get()});
      // Stops the test before the shape of a null result is queried. An empty result must still
      // keep the rows, columns and complexity of the data.
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(mxGetM(out.get()), c.M);
      EXPECT_EQ(mxGetN(out.get()), c.N);
      EXPECT_EQ(mxIsComplex(out.get()), c.complex);
    }
  }
}

TEST(TransformContract, HugeShapesAreRejectedBeforeAnyDataIsRead) {
  // Shapes whose element counts pass 2^31 (and, for the table, 2^32) reported by arrays that
  // hold almost nothing: the checks must compare without wrapping and fail before reading.
  const std::size_t N = (std::size_t{1} << 31) + 5;
  for (const Entry& e : kEntries) {
    testhost::Array data = testhost::makeShapeOnly(4, N, {});
    // The N columns match the number of patches, so the call passes that comparison and fails on
    // the missing values, before the data is needed.
    testhost::Array geometry = testhost::makeShapeOnly(0, N, {});
    testhost::Array table = testhost::makeReal(4, 1, {1, 2, 3, 4});
    testhost::Array level = testhost::makeScalar(1);
    EXPECT_EQ(errorOf(e.entry, 1, {data.get(), geometry.get(), table.get(), level.get()}),
              "The geometric information holds fewer values than there are patches!");
    // The table claims 4 * 2^31 = 2^33 entries, a count that wraps to 0 in 32 bits and would leave
    // nothing to check. Only the first value is stored, and it is invalid, so the scan has to stop
    // at entry (1, 1).
    testhost::Array bigTable = testhost::makeShapeOnly(4, std::size_t{1} << 31, {0.0});
    testhost::Array smallData = testhost::makeReal(4, 1, {1, 2, 3, 4});
    testhost::Array oneValue = testhost::makeReal(1, 1, {0});
    EXPECT_EQ(errorOf(e.entry, 1, {smallData.get(), oneValue.get(), bigTable.get(), level.get()}),
              "Entry (1, 1) of the Table is not a pixel number from 1 to 4!");
  }
}

}  // namespace
}  // namespace brivel
