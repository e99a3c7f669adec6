// SPDX-License-Identifier: BSD-3-Clause
// brivel._core's calls of the compression experiment: the quantiser, the whole-block
// transforms, and the codec's encoder and decoder.
#include "core/codec/codec.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "core/blocks/block_kinds.hpp"
#include "core/blocks/blocks.hpp"
#include "core/codec/codec_contract.hpp"
#include "core/codec/codec_settings.hpp"
#include "core/rate/quantiser.hpp"
#include "core/rate/quantiser_contract.hpp"
#include "python/src/binding.hpp"

namespace brivel::python {
namespace {

// values: any shape, C-ordered; the result has its shape.
RealArray quantiser(brivel::QuantiserDirection direction, const RealArray& values, double step,
                    double setting) {
  // One function serves both directions of the quantiser. The last parameter is the rounding when
  // quantising and the offset when dequantising, and the error texts below follow the same split.
  brivel::QuantiserSettings settings;
  settings.direction = direction;
  settings.values = values.data();
  // The values are handed over as one flat run, so the fault's index counts elements in C order
  // whatever the array's shape. In a (2, 3) array, value 4 is element [1, 1].
  settings.count = static_cast<std::size_t>(values.size());
  settings.step = step;
  settings.setting = setting;
  brivel::QuantiserCall call;
  brivel::QuantiserFault fault;
  if (!brivel::makeQuantiserCall(settings, call, fault)) {
    using Kind = brivel::QuantiserFault::Kind;
    const bool quantising = direction == brivel::QuantiserDirection::kQuantise;
    switch (fault.kind) {
      case Kind::kStep:
        throw py::value_error("step must be finite and > 0");
      case Kind::kSetting:
        throw py::value_error(quantising ? "rounding must be from 0 to 0.5"
                                         : "offset must be from -0.5 to 0.5");
      case Kind::kNotFinite:
        throw py::value_error(text("the values must be finite; value %zu (in C order) is %g",
                                   fault.index, fault.value));
      case Kind::kNotWhole:
        // Seventeen significant digits tell any two doubles apart. With fewer, a value such as
        // 2.0000000000000004 would print as 2 and the message would contradict itself.
        throw py::value_error(
            text("the quantised values must be whole numbers; value %zu "
                 "(in C order) is %.17g",
                 fault.index, fault.value));
      case Kind::kTooLarge:
        // When quantising, the limit on the input grows with the step, so the text multiplies it
        // out: halving the step halves the largest value accepted. When dequantising, the limit
        // applies to the quantised values themselves and does not depend on the step.
        throw py::value_error(
            quantising
                ? text("step %.4g quantises values below %.4g in size; value %zu (in C order) "
                       "is %.4g",
                       step, step * brivel::kQuantisedLimit, fault.index, fault.value)
                : text("the quantised values must be below 2**53 in size; value %zu (in C "
                       "order) is %.4g",
                       fault.index, fault.value));
      // The value itself was acceptable, but its product with the step does not fit a double.
      case Kind::kOverflow:
        throw py::value_error(
            text("step %.4g reconstructs value %zu (in C order, %.4g) beyond "
                 "the largest float",
                 step, fault.index, fault.value));
      default:
        throw py::value_error("the quantiser's settings are not valid");
    }
  }
  // Copies the shape axis by axis, so any rank works, including a 0-d array, whose shape list is
  // empty. newOutput is no use here because it makes 2-D arrays.
  RealArray out(std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
  double* const result = out.mutable_data();
  // The quantiser takes no workspace and no thread settings, which is why this function has no
  // threads parameter. It can still be stopped by Ctrl-C through withoutGil.
  withoutGil([&] { brivel::runQuantiser(call, result); });
  return out;
}

// data: (N, M), every block row-major (NumPy's patches).
RealArray blockTransform(const RealArray& data, const brivel::BlockTransformOptions& options,
                         std::size_t threads) {
  // The axes read below must exist. How the block's sides fit M is left to makeBlockTransformCall.
  if (data.ndim() != 2) {
    throw py::value_error("patches must be 2-D");
  }
  brivel::BlockTransformSettings settings;
  settings.data = data.data();
  settings.N = static_cast<std::size_t>(data.shape(0));
  settings.M = static_cast<std::size_t>(data.shape(1));
  // Tells the core that the pixels inside a block run row by row, as NumPy reshapes them, so no
  // patch has to be reordered here.
  settings.rowMajor = true;
  settings.options = options;
  brivel::BlockTransformCall call;
  brivel::BlockTransformFault fault;
  // The faults are worded in place. Those with an index count over the whole matrix: with M = 16,
  // index 35 is patch 2, pixel 3. Dividing by M is sound there because a faulty element exists
  // only if M is at least 1.
  if (!brivel::makeBlockTransformCall(settings, call, fault)) {
    using Kind = brivel::BlockTransformFault::Kind;
    if (fault.kind == Kind::kNotFinite) {
      throw py::value_error(text("patches must be finite; patches[%zu, %zu] is not",
                                 fault.index / settings.M, fault.index % settings.M));
    }
    if (fault.kind == Kind::kTooLarge) {
      throw py::value_error(text("patches must be at most %.4g in size; patches[%zu, %zu] is %.4g",
                                 brivel::kLargestBlockValue, fault.index / settings.M,
                                 fault.index % settings.M, settings.data[fault.index]));
    }
    if (fault.kind == Kind::kSides) {
      throw py::value_error("this kind takes blocks whose sides are powers of two");
    }
    // What is left is either an unknown kind or a shape that does not match the rows, so a new
    // fault kind in the core would be worded as the latter until it gets its own branch.
    throw py::value_error(fault.kind == Kind::kKind ? "kind is not a block transform"
                                                    : "n does not fit the patches' rows");
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::BlockTransformWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // The sizes come from the checked call, and a large result may reuse a kept block, which spares
  // loops of calls the cost of fresh pages. Its old contents are not cleared, so the transform has
  // to write the whole array.
  RealArray out = newOutput<RealArray>(call.N, call.M);
  double* const result = out.mutable_data();
  withoutGil([&] { brivel::runBlockTransform(call, result, workspace, execution); });
  return out;
}

// Turns a refused encoding into the text of a ValueError. It needs the settings as well as the
// fault, since an image position can be named only with the height and the channel count.
std::string encodeFaultText(const brivel::codec::EncodeFault& fault,
                            const brivel::codec::EncodeSettings& settings) {
  using Kind = brivel::codec::EncodeFault::Kind;
  switch (fault.kind) {
    case Kind::kChannels:
      return "image must be (H, W) or (H, W, 3)";
    case Kind::kOpponent:
      return "colour='opponent' needs an (H, W, 3) image";
    case Kind::kPatch:
      return "n must have sides from 1 to 64";
    case Kind::kDirections:
      return "directions must be a whole number from 1 to 1024";
    case Kind::kTableRows:
      return "table must have a column per pixel of the patch";
    case Kind::kTableEntry:
      // The index is the package's table row, that is, one direction's whole scan. The fault
      // concerns the scan as a permutation, so no single entry is named.
      return text("table[%zu] is not a permutation of the patch's pixels", fault.index);
    case Kind::kStep:
      return text("step must be > 0 and at most %.4g (every channel's)",
                  brivel::codec::kLargestStep);
    case Kind::kRounding:
      return "rounding must be from 0 to 0.5";
    case Kind::kOffset:
      return "offset must be from -0.5 to 0.5";
    case Kind::kChoice:
      return "choice must be 'energy' or 'rd'";
    case Kind::kLambda:
      return "lam must be finite and >= 0";
    case Kind::kIterations:
      return "iterations must be a whole number from 0 to 100";
    case Kind::kK:
      return "k must be a whole number >= 1";
    case Kind::kCandidates:
      return "candidates must name 'dct' and 'haar2d' at most";
    case Kind::kClip:
      return "clip must be two finite values, low <= high";
    case Kind::kNotFinite:
    case Kind::kTooLarge: {
      // The fault's index runs down the columns of one channel, although the image itself is
      // row-major. With a height of 4, index 9 is y = 1, x = 2. The channel is reported separately
      // and named only when there is more than one.
      const std::size_t y = fault.index % settings.height;
      const std::size_t x = fault.index / settings.height;
      const std::string place = settings.channels == 1
                                    ? text("image[%zu, %zu]", y, x)
                                    : text("image[%zu, %zu, %zu]", y, x, fault.channel);
      if (fault.kind == Kind::kNotFinite) {
        return place + text(" is %g; the image must be finite", fault.value);
      }
      // The limit comes with the fault and is not worked out here.
      return place +
             text(" is %.4g; the step codes pixels up to %.4g in size", fault.value, fault.limit);
    }
    case Kind::kNone:
      break;
  }
  return "the codec's settings are not valid";
}

// image: (H, W) or (H, W, C), C-ordered. table: None (the built-in scans of the options'
// directions) or (D, M): the core's M-by-D one-based column-major table. steps: one a channel.
py::tuple encode(const RealArray& image, const py::object& table, const RealArray& steps,
                 const brivel::codec::EncodeOptions& options, bool wantReconstruction,
                 std::size_t threads) {
  // Only the rank is checked here. A third axis of an unsupported length goes on to the core,
  // which answers with kChannels.
  if (image.ndim() != 2 && image.ndim() != 3) {
    throw py::value_error("image must be (H, W) or (H, W, 3)");
  }
  brivel::codec::EncodeSettings settings;
  // This is a copy, so the direction count changed below for a given table does not alter the
  // caller's options object.
  settings.options = options;
  settings.picture = image.data();
  settings.height = static_cast<std::size_t>(image.shape(0));
  settings.width = static_cast<std::size_t>(image.shape(1));
  // A 2-D image is treated as one channel, while (H, W, 1) also gives one channel but keeps its
  // three axes in the reconstruction.
  settings.channels = image.ndim() == 3 ? static_cast<std::size_t>(image.shape(2)) : 1;
  if (settings.height == 0 || settings.width == 0) {
    throw py::value_error("image must not be empty");
  }
  // Describes the strides of a C-ordered image with interleaved channels, so the core reads the
  // caller's array where it lies.
  settings.layout = brivel::codec::PictureLayout::rowMajor(settings.width, settings.channels);
  // Lives at function scope because settings.table borrows its memory through the whole encoding.
  RealArray tableArray;
  if (!table.is_none()) {
    tableArray = optionalRealArray(table, "table");
    if (tableArray.ndim() != 2) {
      throw py::value_error("table must be 2-D");
    }
    settings.table = tableArray.data();
    settings.tableRows = static_cast<std::size_t>(tableArray.shape(1));
    // A given table decides the number of directions, whatever the options said: a (34, 64) table
    // means 34 directions over 64 pixels. Copying the options after this point would undo it.
    settings.options.directions = static_cast<double>(tableArray.shape(0));
  }
  // Checked here because the settings carry just a pointer to the steps and no length, so the core
  // could not notice a short array.
  if (steps.ndim() != 1 || static_cast<std::size_t>(steps.shape(0)) != settings.channels) {
    throw py::value_error("step must be one a channel");
  }
  settings.steps = steps.data();
  brivel::codec::EncodeCall call;
  brivel::codec::EncodeFault fault;
  // From here on the code relies on the accepted call, whose header supplies the block grid and
  // patch sides used to size the outputs.
  if (!brivel::codec::makeEncodeCall(settings, call, fault)) {
    throw py::value_error(encodeFaultText(fault, settings));
  }
  const brivel::Execution execution = executionFor(threads);
  brivel::codec::EncodeWorkspace workspace;
  if (!workspace.allocate(call, execution)) {
    throw std::bad_alloc();
  }
  // A reference into call, which therefore has to stay in scope as long as header is used.
  const brivel::codec::StreamHeader& header = call.header;
  py::object reconstruction = py::none();
  double* reconstructed = nullptr;
  if (wantReconstruction) {
    // The reconstruction takes the image's own shape, so it can share settings.layout with the
    // input.
    std::vector<py::ssize_t> shape(image.shape(), image.shape() + image.ndim());
    RealArray out(shape);
    reconstructed = out.mutable_data();
    reconstruction = out;
  }
  const std::size_t down = header.blocksDown();
  const std::size_t across = header.blocksAcross();
  // One choice a block: (down, across) for a single channel, with a trailing channel axis
  // otherwise. This depends on the channel count and not on the image's rank, so an (H, W, 1)
  // image also gets a 2-D array.
  RealArray choices(settings.channels == 1
                        ? std::vector<py::ssize_t>{static_cast<py::ssize_t>(down),
                                                   static_cast<py::ssize_t>(across)}
                        : std::vector<py::ssize_t>{static_cast<py::ssize_t>(down),
                                                   static_cast<py::ssize_t>(across),
                                                   static_cast<py::ssize_t>(settings.channels)});
  double* const chosen = choices.mutable_data();
  // The quantised coefficients: (blocks, M), blocks row of blocks by row, channel by channel.
  const std::size_t M = header.patchHeight * header.patchWidth;
  // The quantised coefficients go with the reconstruction: without it the array has zero rows but
  // still M columns, so the returned tuple keeps its form. A grid of 2 by 3 blocks with 3 channels
  // gives 2 * 3 * 3 = 18 rows.
  RealArray quantised(std::vector<py::ssize_t>{
      static_cast<py::ssize_t>(wantReconstruction ? down * across * settings.channels : 0),
      static_cast<py::ssize_t>(M)});
  brivel::codec::EncodeOutputs outputs;
  outputs.reconstruction.values = reconstructed;
  outputs.reconstruction.layout = settings.layout;
  outputs.choices = chosen;
  // The choices are laid out like a small picture with one pixel a block, hence the block count
  // across in place of the image's width.
  outputs.choiceLayout = brivel::codec::PictureLayout::rowMajor(across, settings.channels);
  // A null pointer, not the empty array's address, tells the encoder that no coefficients are
  // wanted.
  outputs.quantised = wantReconstruction ? quantised.mutable_data() : nullptr;
  // The strides for one block down, one block across and one channel on. With 2 by 3 blocks, the
  // block at row 1, column 2 of channel 1 is row 1 * 3 + 2 + 6 = 11 of the array.
  outputs.quantisedLayout = {across, 1, down * across};
  bool written = false;
  withoutGil([&] { written = brivel::codec::encodePicture(call, workspace, outputs, execution); });
  // A Ctrl-C has already been raised by withoutGil, so a false result at this point is not an
  // interrupted call and is reported as a lack of memory.
  if (!written) {
    throw std::bad_alloc();
  }
  // The stream belongs to the workspace and goes away with it, so it is copied into a Python bytes
  // object before returning.
  const brivel::ByteBuffer& stream = workspace.stream;
  py::bytes bytes(reinterpret_cast<const char*>(stream.data()),
                  static_cast<py::ssize_t>(stream.size()));
  // Four items, in this order: the stream, the reconstruction or None, the choices, and the
  // quantised coefficients, which have no rows when no reconstruction was asked for.
  return py::make_tuple(bytes, reconstruction, choices, quantised);
}

// A stream's bytes as the decoder reads them: one contiguous run of bytes.
py::buffer_info streamBuffer(const py::buffer& data) {
  // The returned info keeps the buffer exported until it is destroyed. Callers must hold it while
  // they use its pointer.
  py::buffer_info info = data.request();
  // The rank is tested before the first stride is read. A stride other than 1 means gaps or
  // reversed order: a memoryview sliced with [::2] has stride 2 and is refused, because the
  // decoder reads consecutive bytes.
  if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1) {
    throw py::type_error("data must be bytes, or a contiguous buffer of bytes");
  }
  return info;
}

// The decoded picture, (H, W) or (H, W, 3): uint8 when its samples are bytes, else float64.
py::array decode(const py::buffer& data, double maxPixels, std::size_t threads) {
  // Held to the end of the function because the decoder reads the caller's bytes in place, also
  // while the GIL is released.
  const py::buffer_info info = streamBuffer(data);
  const auto* const bytes = static_cast<const std::uint8_t*>(info.ptr);
  const auto size = static_cast<std::size_t>(info.size);
  brivel::codec::DecodeCall call;
  brivel::codec::FormatFault fault;
  // The header is checked against maxPixels before anything is sized from it, so a stream
  // announcing a huge picture is refused before memory for that picture is asked for.
  if (!brivel::codec::makeDecodeCall(bytes, size, maxPixels, call, fault)) {
    brivel::Message message;
    brivel::codec::describeFormatFault(fault, size, maxPixels, message);
    throw py::value_error(std::string("data cannot be decoded: ") + message.text());
  }
  const brivel::codec::StreamHeader& header = call.header;
  const bool asBytes = header.samples == brivel::codec::Samples::kBytes;
  // Counts samples, not pixels: a 480 by 640 picture with 3 channels has 921600.
  const std::size_t count = header.height * header.width * header.channels;
  const brivel::Execution execution = executionFor(threads);
  brivel::codec::DecodeWorkspace workspace;
  // The workspace is told how many bytes the output will take, one a sample for uint8 and eight
  // for float64. The 921600 samples above come to 921600 or 7372800 bytes.
  if (!workspace.allocate(call, count * (asBytes ? 1 : sizeof(double)), execution)) {
    throw std::bad_alloc();
  }
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(header.height),
                                 static_cast<py::ssize_t>(header.width)};
  // A single channel gives a 2-D picture without a trailing axis of length 1.
  if (header.channels > 1) {
    shape.push_back(static_cast<py::ssize_t>(header.channels));
  }
  // Exactly one of the two sample pointers is set below, to match the header's sample type. The
  // layout counts samples, so it is the same for both.
  brivel::codec::PictureOut picture;
  picture.layout = brivel::codec::PictureLayout::rowMajor(header.width, header.channels);
  py::array out;
  if (asBytes) {
    py::array_t<std::uint8_t> samples(shape);
    picture.bytes = samples.mutable_data();
    // The local handle ends with this block, but out then refers to the same array, so the pointer
    // in picture stays valid.
    out = samples;
  } else {
    RealArray values(shape);
    picture.values = values.mutable_data();
    out = values;
  }
  brivel::codec::SliceFault damaged;
  // An interrupted decoding raises here, before the damage report is looked at.
  withoutGil([&] { damaged = brivel::codec::decodeStream(call, workspace, picture, execution); });
  // Damage in one slice fails the whole call: the partly decoded picture is dropped and the error
  // names the slice, with its channel if there are several.
  if (damaged.found) {
    throw py::value_error(header.channels == 1
                              ? text("data cannot be decoded: slice %zu is damaged", damaged.slice)
                              : text("data cannot be decoded: slice %zu of channel %zu is damaged",
                                     damaged.slice, damaged.channel));
  }
  return out;
}

// What a stream's header says, checked as the decoder checks it (checksum, fields, lengths),
// without decoding a pixel: a dict of its fields by the encoder's names.
py::dict streamInfo(const py::buffer& data) {
  // Keeps the buffer exported while the header is parsed and its fields are copied into the dict.
  const py::buffer_info info = streamBuffer(data);
  const auto* const bytes = static_cast<const std::uint8_t*>(info.ptr);
  const auto size = static_cast<std::size_t>(info.size);
  // No pixels are allocated here, so the picture's size needs no limit. The same value goes to the
  // fault's description, which expects the limit that was applied.
  const double noLimit = std::numeric_limits<double>::infinity();
  brivel::codec::DecodeCall call;
  brivel::codec::FormatFault fault;
  if (!brivel::codec::makeDecodeCall(bytes, size, noLimit, call, fault)) {
    brivel::Message message;
    brivel::codec::describeFormatFault(fault, size, noLimit, message);
    throw py::value_error(std::string("data is not a stream that decodes: ") + message.text());
  }
  const brivel::codec::StreamHeader& header = call.header;
  py::dict out;
  out["version"] = static_cast<int>(header.version);
  out["height"] = header.height;
  out["width"] = header.width;
  out["channels"] = header.channels;
  out["colour"] = header.colour == brivel::codec::Colour::kOpponent ? "opponent" : "none";
  out["samples"] = header.samples == brivel::codec::Samples::kBytes ? "uint8" : "float64";
  // Both arms are wrapped as py::object because a conditional expression needs one common type,
  // and a tuple and None have none of their own.
  out["clip"] = header.clip ? py::object(py::make_tuple(header.clipLow, header.clipHigh))
                            : py::object(py::none());
  out["n"] = py::make_tuple(header.patchHeight, header.patchWidth);
  out["level"] = header.level;
  out["directions"] = header.directions;
  out["table"] = header.builtinTable ? "built-in" : "in the stream";
  py::list candidates;
  for (const brivel::BlockKindEntry& entry : brivel::kBlockKinds) {
    // Kinds with a zero bit cannot be candidates in a stream and are skipped; the others are
    // listed if their bit is set in the header. With bits 1 and 2 and a mask of 2, just the second
    // kind's name appears, and the order is that of kBlockKinds.
    if (entry.candidateBit != 0 && (header.wholeBlocks & entry.candidateBit) != 0) {
      candidates.append(entry.name);
    }
  }
  out["candidates"] = py::tuple(candidates);
  py::list steps;
  // The loop stops at the channel count, so the tuple has one step a channel, in the form the
  // encoder takes them.
  for (std::size_t c = 0; c < header.channels; ++c) {
    steps.append(header.step[c]);
  }
  out["step"] = py::tuple(steps);
  out["offset"] = header.offset;
  out["slices"] = header.slices();
  // The length of the whole buffer passed in, not of the header.
  out["bytes"] = size;
  return out;
}

}  // namespace

// Publishes the core's tables and defaults as module attributes, then registers the functions. The
// Python side can read names, codes and limits from here instead of keeping its own copies, which
// could drift from the core's.
void defineCodec(py::module_& module) {
  // The block kinds by name: Brivel_Block_Transform's codes, and the codec's candidate bits.
  py::dict kinds;
  py::dict candidates;
  // Every kind gets a transform code, but just those with a nonzero bit become codec candidates.
  // streamInfo reads the same table, so the names it reports are keys of CODEC_CANDIDATES.
  for (const brivel::BlockKindEntry& entry : brivel::kBlockKinds) {
    kinds[entry.name] = static_cast<int>(entry.moduleCode);
    if (entry.candidateBit != 0) {
      candidates[entry.name] = static_cast<int>(entry.candidateBit);
    }
  }
  module.attr("BLOCK_KINDS") = kinds;
  module.attr("CODEC_CANDIDATES") = candidates;
  namespace setting = brivel::codec_setting;
  // The defaults and limits as plain Python numbers. Whole-number settings are cast to int so that
  // they do not arrive in Python as floats; the others keep their C++ type.
  py::dict codec;
  codec["choice_energy"] = static_cast<int>(setting::kChoiceEnergy);
  codec["choice_rd"] = static_cast<int>(setting::kChoiceRateDistortion);
  codec["directions"] = static_cast<int>(setting::kDirections);
  codec["patch"] = static_cast<int>(setting::kPatch);
  codec["rounding"] = setting::kRounding;
  codec["offset"] = setting::kOffset;
  codec["lambda"] = setting::kLambda;
  codec["iterations"] = static_cast<int>(setting::kIterations);
  codec["k"] = static_cast<int>(setting::kKept);
  codec["candidates"] = static_cast<int>(setting::kCandidates);
  codec["max_pixels"] = brivel::codec::kDefaultMaxPixels;
  codec["largest_step"] = setting::kLargestStep;
  codec["format_version"] = static_cast<int>(brivel::codec::kFormatVersion);
  module.attr("CODEC_SETTINGS") = codec;
  // The two lambdas fix the direction, so Python sees two functions with a properly named last
  // argument, and the shared quantiser function stays out of the module.
  module.def(
      "quantise",
      [](const RealArray& values, double step, double rounding) {
        return quantiser(brivel::QuantiserDirection::kQuantise, values, step, rounding);
      },
      py::arg("values").noconvert(), py::arg("step"), py::arg("rounding"),
      "Uniform quantisation with a rounding offset.");
  module.def(
      "dequantise",
      [](const RealArray& values, double step, double offset) {
        return quantiser(brivel::QuantiserDirection::kDequantise, values, step, offset);
      },
      py::arg("values").noconvert(), py::arg("step"), py::arg("offset"),
      "The reconstruction of quantised values.");
  // The options classes are registered before the functions that take them, so pybind11 can write
  // their Python names into those functions' signatures.
  py::class_<brivel::BlockTransformOptions>(module, "BlockTransformOptions",
                                            "A whole-block transform: its kind and shape.")
      .def(py::init<>())
      .def_readwrite("kind", &brivel::BlockTransformOptions::kind)
      .def_readwrite("height", &brivel::BlockTransformOptions::height)
      .def_readwrite("width", &brivel::BlockTransformOptions::width)
      .def_readwrite("level", &brivel::BlockTransformOptions::level)
      .def_readwrite("inverse", &brivel::BlockTransformOptions::inverse);
  module.def("block_transform", &blockTransform, py::arg("patches").noconvert(), py::arg("options"),
             py::kw_only(), py::arg("threads"),
             "A whole-block transform of every row-major patch.");
  using brivel::codec::EncodeOptions;
  // A new object starts with the core's defaults, and Python sets the fields it wants to change.
  // Assignment checks just the types; the ranges are checked when encode builds its call.
  py::class_<EncodeOptions>(module, "EncodeOptions",
                            "What an encoding does, with the codec's defaults.")
      .def(py::init<>())
      .def_readwrite("directions", &EncodeOptions::directions)
      .def_readwrite("patch_height", &EncodeOptions::patchHeight)
      .def_readwrite("patch_width", &EncodeOptions::patchWidth)
      .def_readwrite("level", &EncodeOptions::level)
      .def_readwrite("rounding", &EncodeOptions::rounding)
      .def_readwrite("offset", &EncodeOptions::offset)
      .def_readwrite("choice", &EncodeOptions::choice)
      .def_readwrite("lam", &EncodeOptions::lambda)
      .def_readwrite("iterations", &EncodeOptions::iterations)
      .def_readwrite("k", &EncodeOptions::k)
      .def_readwrite("candidates", &EncodeOptions::candidates)
      .def_readwrite("bytes", &EncodeOptions::bytes)
      .def_readwrite("clip", &EncodeOptions::clip)
      .def_readwrite("clip_low", &EncodeOptions::clipLow)
      .def_readwrite("clip_high", &EncodeOptions::clipHigh)
      .def_readwrite("opponent", &EncodeOptions::opponent);
  // The table is a plain object because None selects the built-in scans, while the image and steps
  // must already be C-ordered float64 arrays. The reconstruction flag also decides whether the
  // quantised coefficients are filled in.
  module.def("encode", &encode, py::arg("image").noconvert(), py::arg("table"),
             py::arg("steps").noconvert(), py::arg("options"), py::kw_only(),
             py::arg("reconstruction"), py::arg("threads"),
             "The stream, the decoder's picture (or None) and every block's candidate.");
  // Takes any object with the buffer protocol, such as bytes, bytearray or a memoryview;
  // streamBuffer then narrows that to contiguous bytes.
  module.def("stream_info", &streamInfo, py::arg("data"),
             "A stream's header, checked as the decoder checks it, as a dict.");
  // The pixel limit has no default here, so the caller has to choose one; CODEC_SETTINGS offers
  // the core's as max_pixels.
  module.def("decode", &decode, py::arg("data"), py::arg("max_pixels"), py::kw_only(),
             py::arg("threads"),
             "The picture of a stream: uint8 when it holds bytes, else float64.");
}

}  // namespace brivel::python
