// SPDX-License-Identifier: BSD-3-Clause
// [stream, reconstruction, choices, quantised] = Brivel_Encode_Picture(picture, table, patchSize,
//     level, quantiser, choice, candidates, samples, colour)
// The picture coded: its stream of bytes, the picture its decoder gives, every block's
// candidate and its quantised coefficients.
#include <cstring>

#include "core/codec/codec.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 9;

void encode(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::codec::EncodeCall call;
  if (!brivel::codec::checkEncodeCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::codec::EncodeWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  const brivel::codec::StreamHeader& header = call.header;
  double* reconstruction = nullptr;
  if (nlhs > 1) {
    plhs[1] = brivel::host::createPictureArray(header.height, header.width, header.channels,
                                               reconstruction);
  }
  brivel::codec::EncodeOutputs outputs;
  outputs.reconstruction.values = reconstruction;
  outputs.reconstruction.layout =
      brivel::codec::PictureLayout::columnMajor(header.height, header.width);
  const std::size_t down = header.blocksDown();
  const std::size_t across = header.blocksAcross();
  outputs.choiceLayout = brivel::codec::PictureLayout::columnMajor(down, across);
  if (nlhs > 2) {
    plhs[2] = brivel::host::createPictureArray(down, across, header.channels, outputs.choices);
  }
  // The quantised coefficients a block a column, blocks in brivel_patches' order (down the
  // picture first), channel after channel.
  outputs.quantisedLayout = brivel::codec::PictureLayout::columnMajor(down, across);
  if (nlhs > 3) {
    const std::size_t M = header.patchHeight * header.patchWidth;
    const brivel::host::Matrix quantised =
        brivel::host::createMatrix(M, down * across * header.channels, false);
    plhs[3] = quantised.array;
    outputs.quantised = quantised.real;
  }
  if (!brivel::codec::encodePicture(call, workspace, outputs, execution)) {
    if (!brivel::callStopped()) {
      error.set("%s", brivel::kScratchUnavailable);
    }
    return;
  }
  std::uint8_t* bytes = nullptr;
  const brivel::ByteBuffer& stream = workspace.stream;
  plhs[0] = brivel::host::createBytes(stream.size(), bytes);
  if (stream.size() > 0) {
    std::memcpy(bytes, stream.data(), stream.size());
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(encode, nlhs, plhs, nrhs, prhs);
}
