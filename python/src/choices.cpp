// SPDX-License-Identifier: BSD-3-Clause
// brivel._core's choice of directions, plain and weighed by their bits, and the coded rate
// that weighing and the rate-distortion experiments count.
#include <cstring>
#include <limits>
#include <string>

#include "core/pick_dir/estimate.hpp"
#include "core/rate/coded_rate.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {
namespace {

// Pick_Dir's settings from the package's arrays: (N, M) patches, a (D, M) table.
brivel::PickDirSettings pickDirSettings(const RealArray& patches, const RealArray& table, int k,
                                        int level) {
  // The shape reads below need two axes, so other ranks are refused before an axis that may not
  // exist is asked for.
  if (patches.ndim() != 2 || table.ndim() != 2) {
    throw py::value_error("patches and table must be 2-D");
  }
  brivel::PickDirSettings settings;
  // The settings borrow the arrays' memory and hold no reference to them. Both arrays must outlive
  // the settings and the call made from them, which the callers ensure by holding them until they
  // return.
  settings.patches = patches.data();
  settings.N = static_cast<std::size_t>(patches.shape(0));
  settings.M = static_cast<std::size_t>(patches.shape(1));
  settings.table = table.data();
  // A C-ordered (D, M) table has the same memory as a column-major M-by-D one, so it is handed
  // over without a transpose. With D = 2 and M = 4, table[1, 3] is element 1 * 4 + 3 = 7, which is
  // entry 3 of column 1.
  settings.D = static_cast<std::size_t>(table.shape(0));
  settings.tableRows = static_cast<std::size_t>(table.shape(1));
  settings.k = k;
  settings.level = level;
  return settings;
}

// A fault of Pick_Dir's settings in Python's words.
std::string pickDirFaultText(const brivel::PickDirFault& fault,
                             const brivel::PickDirSettings& settings) {
  using Kind = brivel::PickDirFault::Kind;
  switch (fault.kind) {
    case Kind::kTableRows:
      return tableRowsText(settings.tableRows, settings.M);
    case Kind::kTableEntry:
      // Column comes before row because the core's column is the direction, the package's first
      // index.
      return tableEntryText(fault.column, fault.row, settings.M);
    case Kind::kLambdaForm:
    case Kind::kLambda:
      // This text and the bits' texts say rate_weight and direction_bits, while the binding's own
      // parameters are called weight and bits.
      return text("rate_weight must be a finite number >= 0; got %g", settings.lambda);
    case Kind::kBitsForm:
    case Kind::kBits:
      return text("direction_bits must be %zu real values, one a direction", settings.D);
    case Kind::kBit:
      // Reads the offending value back through the borrowed pointer, so the bits array must still
      // be alive when the text is made.
      return text("direction_bits[%zu] is %g, not a finite number >= 0", fault.column,
                  settings.bits[fault.column]);
    case Kind::kNone:
      break;
  }
  // Reached for kNone and for a kind without a case above, so the caller always has some text to
  // raise.
  return "pick_dir's settings are not ones it takes";
}

// Checks the arguments and allocates the workspace and result with the GIL held, then chooses and
// converts in one stretch without it. The result array doubles as the core's output buffer, so no
// second array of N values is needed.
py::array_t<std::int64_t> pickDir(const RealArray& patches, const RealArray& table, int k,
                                  int level, std::size_t threads) {
  const brivel::PickDirSettings settings = pickDirSettings(patches, table, k, level);
  brivel::PickDirCall call;
  brivel::PickDirFault fault;
  // Nothing is allocated or run until the core has accepted the settings; a refusal leaves its
  // reason in fault.
  if (!brivel::makePickDirCall(settings, call, fault)) {
    throw py::value_error(pickDirFaultText(fault, settings));
  }
  // Needs the GIL, since it may issue a Python warning, and raises here if warnings are turned
  // into errors.
  const brivel::Execution execution = executionFor(threads);
  // Taken from the call and not from the array, so it records the pointer the core is really
  // given.
  lastInputAddress = reinterpret_cast<std::uintptr_t>(call.patches);
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // The core writes one-based column numbers as doubles; they are turned into zero-based
  // int64 in the same 8 bytes, read and written as bytes.
  py::array_t<std::int64_t> directions(static_cast<py::ssize_t>(call.N));
  // The pointer is fetched before the GIL is released; the work below touches raw memory and no
  // Python object.
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(directions.mutable_data());
  withoutGil([&] {
    brivel::pickDirections(call, reinterpret_cast<double*>(bytes), workspace, execution);
    // A stopped call leaves some entries unwritten, and converting those would read indeterminate
    // doubles. withoutGil raises the pending exception afterwards, so the partial array never
    // reaches the caller.
    if (brivel::callStopped()) {
      return;  // not every direction was written
    }
    // Each 8-byte slot is copied out as a double before it is overwritten as an integer, so the
    // order of the slots does not matter. A stored 3.0 becomes 2. The memcpy calls keep this
    // within the aliasing rules, which a cast between double and int64 pointers would break.
    for (std::size_t i = 0; i < call.N; ++i) {
      double column = 0.0;
      std::memcpy(&column, bytes + i * sizeof column, sizeof column);
      const std::int64_t direction = static_cast<std::int64_t>(column) - 1;
      std::memcpy(bytes + i * sizeof direction, &direction, sizeof direction);
    }
  });
  return directions;
}

// Pick_Dir's choice weighed by each direction's bits, and the scores it compares: the
// (N,) zero-based directions and, when asked for, the (N, D) scores.
py::tuple pickDirRated(const RealArray& patches, const RealArray& table, int k, int level,
                       double lambda, const py::object& bits, bool wantScores,
                       std::size_t threads) {
  brivel::PickDirSettings settings = pickDirSettings(patches, table, k, level);
  // Set before makePickDirCall so that the weight is checked with the other settings.
  settings.lambda = lambda;
  // Declared outside the branch because settings.bits points into this array until the core has
  // finished.
  RealArray bitValues;
  if (!bits.is_none()) {
    bitValues = optionalRealArray(bits, "bits");
    if (bitValues.ndim() != 1) {
      throw py::value_error("bits must be 1-D");
    }
    settings.bitsGiven = true;
    settings.bits = bitValues.data();
    // The length is passed on and not compared with D here.
    settings.bitCount = static_cast<std::size_t>(bitValues.shape(0));
  }
  brivel::PickDirCall call;
  brivel::PickDirFault fault;
  if (!brivel::makePickDirCall(settings, call, fault)) {
    throw py::value_error(pickDirFaultText(fault, settings));
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::PickDirWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // Here the core's one-based doubles get a buffer of their own, unlike in pickDir, so the
  // conversion below needs plain casts and no byte copies.
  std::vector<double> chosen(call.N);
  py::object scores = py::none();
  // Stays null when no scores are wanted, and the caller then gets None in their place.
  double* scoreValues = nullptr;
  if (wantScores) {
    RealArray matrix = newOutput<RealArray>(call.N, call.D);
    scoreValues = matrix.mutable_data();
    // Both handles refer to one NumPy array, so what the core writes through scoreValues shows up
    // in the returned object.
    scores = matrix;
  }
  py::array_t<std::int64_t> directions(static_cast<py::ssize_t>(call.N));
  std::int64_t* const out = directions.mutable_data();
  withoutGil([&] {
    brivel::pickDirections(call, chosen.data(), workspace, execution, scoreValues);
    if (brivel::callStopped()) {
      return;  // not every direction was written
    }
    for (std::size_t i = 0; i < call.N; ++i) {
      // One-based to zero-based: a chosen 1.0 becomes direction 0.
      out[i] = static_cast<std::int64_t>(chosen[i]) - 1;
    }
  });
  return py::make_tuple(directions, scores);
}

// A coded rate's fault in Python's words: the (N, M) coefficients' [row, column].
std::string codedRateFaultText(const brivel::CodedRateFault& fault,
                               const brivel::CodedRateSettings& settings) {
  using Kind = brivel::CodedRateFault::Kind;
  // Splits the flat row-major index. With M = 64, index 130 is row 2, column 2. This runs for all
  // kinds of fault, even those without an index, so M = 0 must not reach the division.
  const std::size_t row = fault.index / (settings.M > 0 ? settings.M : 1);
  const std::size_t column = fault.index % (settings.M > 0 ? settings.M : 1);
  switch (fault.kind) {
    case Kind::kNotFinite:
      return text("coefficients must be finite; coefficients[%zu, %zu] is %g", row, column,
                  settings.coefficients[fault.index]);
    case Kind::kStepForm:
    case Kind::kStep:
      return text("step must be a finite number > 0; got %g", settings.step);
    case Kind::kStepTooSmall:
      // The largest codable size is the one whose quotient by the step is still a finite double: a
      // step of 0.5 allows half the largest double.
      return text("step %.4g codes coefficients up to %.4g in size; coefficients[%zu, %zu] is %.4g",
                  settings.step, settings.step * std::numeric_limits<double>::max(), row, column,
                  fault.value);
    case Kind::kDirections:
      return text("directions must be %zu real values, one a patch", settings.N);
    case Kind::kDirectionNaN:
      return text("directions[%zu] is NaN", fault.index);
    case Kind::kNone:
      break;
  }
  return "the coded rate's settings are not ones it takes";
}

// The coded bits of quantised coefficients (N, M), and of the directions (N,) when given.
py::tuple codedRate(const RealArray& coefficients, double step, const py::object& directions,
                    std::size_t threads) {
  // Kept at function scope because settings.directions borrows its memory until the rate has been
  // counted.
  RealArray directionValues;
  const bool haveDirections = !directions.is_none();
  if (haveDirections) {
    directionValues = optionalRealArray(directions, "directions");
  }
  // The rank of directionValues is looked at only when directions were given; otherwise it is just
  // an empty placeholder.
  if (coefficients.ndim() != 2 || (haveDirections && directionValues.ndim() != 1)) {
    throw py::value_error("coefficients must be 2-D, directions 1-D");
  }
  brivel::CodedRateSettings settings;
  settings.coefficients = coefficients.data();
  settings.N = static_cast<std::size_t>(coefficients.shape(0));
  settings.M = static_cast<std::size_t>(coefficients.shape(1));
  settings.step = step;
  // Without directions these two fields keep their defaults, which is how the core learns that
  // there are none.
  if (haveDirections) {
    settings.directions = directionValues.data();
    settings.directionCount = static_cast<std::size_t>(directionValues.shape(0));
  }
  brivel::CodedRateCall call;
  brivel::CodedRateFault fault;
  if (!brivel::makeCodedRateCall(settings, call, fault)) {
    throw py::value_error(codedRateFaultText(fault, settings));
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::CodedRateWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // The first entry receives the coefficients' bits, the second the directions'. The second starts
  // at zero, ready for a call without directions.
  double bits[2] = {0.0, 0.0};
  // If the call is stopped, withoutGil raises here and the incomplete counts are not returned.
  withoutGil([&] { brivel::codedRate(call, bits, workspace, execution); });
  return py::make_tuple(bits[0], bits[1]);
}

}  // namespace

void defineChoices(py::module_& module) {
  // With noconvert, pybind11 refuses a list or an array of another dtype or order with a TypeError
  // instead of copying it, so pickDir reads the caller's own memory. The thread count has no
  // default and must be passed by keyword.
  module.def("pick_dir", &pickDir, py::arg("patches").noconvert(), py::arg("table").noconvert(),
             py::arg("k"), py::arg("level"), py::kw_only(), py::arg("threads"),
             "Zero-based direction of every row of patches; table holds one-based pixel "
             "numbers, one direction per row.");
  // The positional weight becomes the core's lambda. The bits are taken as a plain object because
  // None is allowed; pickDirRated checks their type itself.
  module.def("pick_dir_rated", &pickDirRated, py::arg("patches").noconvert(),
             py::arg("table").noconvert(), py::arg("k"), py::arg("level"), py::arg("weight"),
             py::kw_only(), py::arg("bits"), py::arg("scores"), py::arg("threads"),
             "Zero-based directions of the highest score - lambda * bits, and the scores.");
  // The directions carry no noconvert because they arrive as a plain object, None included, and
  // optionalRealArray refuses a wrong type.
  module.def("coded_rate", &codedRate, py::arg("coefficients").noconvert(), py::arg("step"),
             py::arg("directions"), py::kw_only(), py::arg("threads"),
             "The coded bits of the quantised coefficients and of the directions.");
}

}  // namespace brivel::python
