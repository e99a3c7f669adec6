// SPDX-License-Identifier: BSD-3-Clause
// picture = Brivel_Decode_Stream(stream, maxPixels)
// The picture of a stream Brivel_Encode_Picture wrote: doubles, or uint8 when it was coded as
// bytes.
#include "core/codec/codec.hpp"
#include "core/memory/scratch.hpp"
#include "mex/binding.hpp"

namespace {

constexpr int kInputCount = 2;

// Everything that can be refused comes before an output array exists: the stream and its header
// are checked, then the scratch is allocated, so those early returns leave nothing to release.
// Slices are decoded as doubles in either case, and only byte pictures need the extra copy at the
// end.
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
  brivel::ScratchArray<double> values;  // bytes: the picture's values before they are stored
  // The second allocation is tried only for byte pictures; otherwise the values go straight into
  // the output and this scratch stays empty.
  if (!workspace.allocate(call, execution) || (bytes && !values.allocateUnfilled(count))) {
    error.set("%s", brivel::kScratchUnavailable);
    return;
  }
  double* picture = nullptr;
  std::uint8_t* samples = nullptr;
  if (bytes) {
    plhs[0] = brivel::host::createByteArray(header.height, header.width, header.channels, samples);
    picture = values.data();
  } else {
    plhs[0] =
        brivel::host::createPictureArray(header.height, header.width, header.channels, picture);
  }
  const brivel::codec::SliceFault fault = brivel::codec::decodeStream(
      call, workspace, picture,
      brivel::codec::PictureLayout::columnMajor(header.height, header.width), execution);
  // The array is destroyed and its slot cleared together, so that no caller finds a pointer to a
  // freed array. Slice and channel count from zero here and from one in the message: slice 0 is
  // reported as slice 1.
  if (fault.found) {
    mxDestroyArray(plhs[0]);
    plhs[0] = nullptr;
    if (header.channels == 1) {
      error.set("The stream (first input) cannot be decoded: slice %zu is damaged!",
                fault.slice + 1);
    } else {
      error.set(
          "The stream (first input) cannot be decoded: slice %zu of channel %zu is "
          "damaged!",
          fault.slice + 1, fault.channel + 1);
    }
    return;
  }
  if (bytes) {
    // The cast drops any fraction and is defined only for results that fit a byte, so this loop
    // relies on decoded values from 0 to 255.
    for (std::size_t i = 0; i < count; ++i) {
      samples[i] = static_cast<std::uint8_t>(picture[i]);
    }
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(decode, nlhs, plhs, nrhs, prhs);
}
