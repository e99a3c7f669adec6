// SPDX-License-Identifier: BSD-3-Clause
// Every input of every module given every class the host has: the call ends with the
// module's error naming that input (or, where the class is the one the input takes, with its
// result), never by reading a plane the array does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_call.hpp"

namespace brivel::testing {
namespace {

using testhost::ClassId;

// The inputs are borrowed pointers: the arrays that own them must outlive every call made from the
// table.
struct ModuleCall {
  const char* module;
  testhost::Entry entry;
  int outputs;
  std::vector<const mxArray*> inputs;
};

// Each module is first run with inputs it accepts, then again with one input at a time replaced by
// an array of the same rows and columns but another class. All the other inputs stay valid, so the
// error has only one input to name.
TEST(Classes, EveryInputOfEveryModuleRefusesAnyOtherClassByName) {
  const std::size_t M = 16, N = 6;
  std::vector<double> values(M * N), table(M * 2), whole(M * N);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The values run from -11 to 11, and those of whole from -2 to 2 with no fraction, for the
    // modules that take quantised coefficients.
    values[i] = double((i * 37) % 23) - 11.0;
    whole[i] = double(i % 5) - 2.0;
  }
  for (std::size_t j = 0; j < M; ++j) {
    // The two columns are the orders 1 to 16 and 16 to 1: each holds every row number once,
    // counted from 1.
    table[j] = double(j + 1);
    table[M + j] = double(M - j);
  }
  std::vector<double> picture(std::size_t{20} * 24);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = double((i * 13) % 200);
  // The sizes have to fit each other. For Brivel_Paste, 4 by 4 patches have M = 16 values, and at
  // step 2 in an 8 by 6 picture they fit at 3 rows and 2 columns of places, which gives N = 6.
  const Array P = testhost::makeReal(M, N, values), T = testhost::makeReal(M, 2, table),
              Q = testhost::makeReal(M, N, whole), G = testhost::makeReal(1, N),
              X = testhost::makeReal(20, 24, picture), one = testhost::makeScalar(1),
              two = testhost::makeScalar(2), three = testhost::makeScalar(3),
              four = testhost::makeScalar(4), eight = testhost::makeScalar(8),
              half = testhost::makeScalar(0.5), zero = testhost::makeScalar(0),
              level = testhost::makeScalar(2), height = testhost::makeScalar(8),
              width = testhost::makeScalar(6), threshold = testhost::makeScalar(3),
              steps = testhost::makeReal(1, 3, {8, 0.4, 0}),
              choice = testhost::makeReal(1, 4, {2, 0.1, 1, 8}),
              bits = testhost::makeReal(1, 2, {1, 2}), patch = testhost::makeReal(1, 2, {4, 4}),
              weights = testhost::makeReal(1, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1}),
              pictureGuide = testhost::makeReal(20, 24, picture),
              ones = testhost::makeReal(1, N, std::vector<double>(N, 1.0));
  // The decoder needs a genuine stream, so the encoder makes one here. The array is moved out of
  // the call's temporary list of outputs, which would otherwise free it.
  const Array stream =
      std::move(testhost::call(Brivel_Encode_Picture_mexFunction, 1,
                               {X.get(), eight.get(), four.get(), level.get(), steps.get()})[0]);
  const Array limit = testhost::makeScalar(1e6);
  // Every input of the grouped denoiser read: a colour picture grouped on its first channel,
  // and both stages given (BM3D's, with a small search).
  const Array colour = testhost::makeRealArray({20, 24, 3}, [&] {
    // Planes follow one another, as MATLAB stores a 20 by 24 by 3 array, so three copies of the
    // 480 values make three equal channels.
    std::vector<double> planes(picture);
    planes.insert(planes.end(), picture.begin(), picture.end());
    planes.insert(planes.end(), picture.begin(), picture.end());
    return planes;
  }());
  const Array hardStage = testhost::makeReal(1, 11, {8, 3, 4, 16, 2500, 8, 0, 0, 2.7, 2, 0}),
              wienerStage = testhost::makeReal(1, 11, {8, 3, 4, 32, 400, 2, 0, 0, 0, 2, 0});
  // The optional inputs are given too, since only an input present in this list has its class
  // tried.
  const std::vector<ModuleCall> calls = {
      {"Pick_Dir", Pick_Dir_mexFunction, 1, {P.get(), T.get(), four.get(), level.get()}},
      {"Brivel_Forward_Complex",
       Brivel_Forward_Complex_mexFunction,
       1,
       {P.get(), G.get(), T.get(), level.get()}},
      {"Brivel_Backward_Complex",
       Brivel_Backward_Complex_mexFunction,
       1,
       {P.get(), G.get(), T.get(), level.get()}},
      {"Brivel_Keep", Brivel_Keep_mexFunction, 1, {P.get(), one.get(), four.get(), one.get()}},
      {"Brivel_Paste",
       Brivel_Paste_mexFunction,
       1,
       {P.get(), height.get(), width.get(), two.get(), patch.get(), ones.get()}},
      {"Brivel_Pick_Dir_Rated",
       Brivel_Pick_Dir_Rated_mexFunction,
       1,
       {P.get(), T.get(), four.get(), level.get(), half.get(), bits.get()}},
      {"Brivel_Coded_Rate", Brivel_Coded_Rate_mexFunction, 1, {Q.get(), two.get(), G.get()}},
      {"Brivel_Quantise", Brivel_Quantise_mexFunction, 1, {P.get(), two.get(), half.get()}},
      {"Brivel_Dequantise", Brivel_Dequantise_mexFunction, 1, {Q.get(), two.get(), zero.get()}},
      {"Brivel_Block_Transform",
       Brivel_Block_Transform_mexFunction,
       1,
       {P.get(), two.get(), four.get(), level.get(), zero.get()}},
      {"Brivel_Denoise_Picture",
       Brivel_Denoise_Picture_mexFunction,
       1,
       {X.get(), T.get(), one.get(), four.get(), level.get(), three.get(), threshold.get(),
        one.get(), four.get(), pictureGuide.get(), zero.get(), zero.get()}},
      {"Brivel_Encode_Picture",
       Brivel_Encode_Picture_mexFunction,
       1,
       {X.get(), eight.get(), four.get(), level.get(), steps.get(), choice.get(), three.get(),
        one.get(), zero.get()}},
      {"Brivel_Decode_Stream", Brivel_Decode_Stream_mexFunction, 1, {stream.get(), limit.get()}},
      {"Brivel_Denoise_Groups",
       Brivel_Denoise_Groups_mexFunction,
       1,
       {colour.get(), threshold.get(), two.get(), hardStage.get(), wienerStage.get(), one.get()}},
  };
  // Indexed by the input's position; the longest list, Brivel_Denoise_Picture's, uses all twelve,
  // so a module with more inputs needs more entries here.
  const char* ordinals[] = {"(first input)",   "(second input)",   "(third input)",
                            "(fourth input)",  "(fifth input)",    "(sixth input)",
                            "(seventh input)", "(eighth input)",   "(ninth input)",
                            "(tenth input)",   "(eleventh input)", "(twelfth input)"};
  // The order matters: the loop below skips index 2 for an input of bytes, so Uint8 must stay
  // third. Index 7, past the end, stands for a sparse array.
  const ClassId classes[] = {ClassId::Single, ClassId::Int32, ClassId::Uint8, ClassId::Logical,
                             ClassId::Char,   ClassId::Cell,  ClassId::Struct};
  for (const ModuleCall& c : calls) {
    // If the valid call already failed, the errors below would prove nothing, so the test ends
    // here.
    ASSERT_NO_THROW((void)testhost::call(c.entry, c.outputs, c.inputs)) << c.module;
    for (std::size_t slot = 0; slot < c.inputs.size(); ++slot) {
      // Keeping the size leaves the class as the thing to refuse. For the colour picture mxGetN
      // gives the product of the later dimensions, 24 * 3 = 72, so its replacements are 20 by 72
      // matrices.
      const std::size_t rows = mxGetM(c.inputs[slot]);
      const std::size_t cols = mxGetN(c.inputs[slot]);
      const bool takesBytes = testhost::isUint8(c.inputs[slot]);
      for (int variant = 0; variant <= 7; ++variant) {
        const Array other = variant == 7 ? testhost::makeSparse(rows, cols)
                                         : testhost::makeOfClass(classes[variant], rows, cols);
        // The encoded stream is the one input of bytes, and a uint8 array is no wrong class for
        // it.
        if (takesBytes && variant == 2) continue;  // its own class
        if (!takesBytes && variant == 7 && rows * cols == 0) continue;
        std::vector<const mxArray*> inputs = c.inputs;
        // Only this copy of the list is changed, so the next round starts again from valid inputs.
        inputs[slot] = other.get();
        std::string said;
        try {
          (void)testhost::call(c.entry, c.outputs, inputs);
        } catch (const testhost::HostError& e) {
          // If the call returns normally, said stays empty and the search below fails, so a wrong
          // class that is accepted is reported as well as one blamed on another input.
          said = e.what();
        }
        EXPECT_NE(said.find(ordinals[slot]), std::string::npos)
            << c.module << ", input " << slot + 1 << " of class " << variant << ": \"" << said
            << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace brivel::testing
