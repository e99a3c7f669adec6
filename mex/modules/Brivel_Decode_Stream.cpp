// SPDX-License-Identifier: BSD-3-Clause
// picture = Brivel_Decode_Stream(stream, maxPixels)
// The picture of a stream Brivel_Encode_Picture wrote: doubles, or uint8 when it was coded as
// bytes.
#include "core/codec/codec.hpp"
#include "core/memory/scratch.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 2;

// Checks run first, then scratch is allocated, and only then is the output array created, so a
// rejected call or a failed allocation returns with plhs untouched.
void decode(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], brivel::Message& error) {
  brivel::Argument inputs[kInputCount];
  brivel::host::describeInputs(nrhs, prhs, inputs, kInputCount);
  brivel::codec::DecodeCall call;
  if (!brivel::codec::checkDecodeCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const brivel::codec::StreamHeader& header = call.header;
  const std::size_t count = header.height * header.width * header.channels;
  const bool bytes = header.samples == brivel::codec::Samples::kBytes;
  const brivel::Execution execution = brivel::host::executionSettings();
  brivel::codec::DecodeWorkspace workspace;
  // The size passed is the whole picture in bytes: a 4 by 6 picture of 3 channels has 72 samples,
  // so 72 when coded as bytes and 576 with 8-byte doubles.
  if (!workspace.allocate(call, count * (bytes ? 1 : sizeof(double)), execution)) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  brivel::codec::PictureOut picture;
  picture.layout = brivel::codec::PictureLayout::columnMajor(header.height, header.width);
  // Exactly one of picture.bytes and picture.values is handed to a create call here, matching the
  // sample type in the header; the decoder writes through that pointer into the host's array.
  if (bytes) {
    plhs[0] =
        brivel::host::createByteArray(header.height, header.width, header.channels, picture.bytes);
  } else {
    plhs[0] = brivel::host::createPictureArray(header.height, header.width, header.channels,
                                               picture.values);
  }
  const brivel::codec::SliceFault fault =
      brivel::codec::decodeStream(call, workspace, picture, execution);
  // A damaged slice discards the whole picture. The slot is cleared after the destroy so that it
  // does not keep a pointer to a freed array.
  if (fault.found) {
    mxDestroyArray(plhs[0]);
    plhs[0] = nullptr;
    // Slice and channel are counted from zero inside and from one in the message, so fault.slice 0
    // reads as slice 1; the channel is named only when there are several.
    if (header.channels == 1) {
      error.set("The stream (first input) cannot be decoded: slice %zu is damaged!",
                fault.slice + 1);
    } else {
      error.set(
          "The stream (first input) cannot be decoded: slice %zu of channel %zu is "
          "damaged!",
          fault.slice + 1, fault.channel + 1);
    }
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(decode, nlhs, plhs, nrhs, prhs);
}
