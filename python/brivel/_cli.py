# SPDX-License-Identifier: BSD-3-Clause
"""brivel's command line: code a picture file into a stream, decode one, show its header.

    brivel encode in.png out.brvl [--step S | --bpp B | --psnr P] [--n N] [--colour C]
    brivel decode in.brvl out.png
    brivel info in.brvl

Pictures are PNG, PGM/PPM or TIFF files of 8-bit grey or RGB pixels, read and written through
Pillow. Every file is written whole or not at all (under a temporary name, renamed once
complete); Ctrl-C stops a call and leaves no file behind. Exit status: 0, 1 for an error
(the message on standard error), 2 for a command line it does not take, 130 after Ctrl-C.
"""

from __future__ import annotations

import argparse
import importlib
import io
import math
import os
import sys
from typing import Any, Callable, List, Optional, Tuple

import numpy as np

from . import __version__
from ._codec import decode, encode, stream_info
from ._files import write_whole
from ._quality import psnr

# A file's format by its suffix, as Pillow names it.
_FORMATS = {".png": "PNG", ".pgm": "PPM", ".ppm": "PPM", ".pnm": "PPM", ".tif": "TIFF",
            ".tiff": "TIFF"}
# The steps a target searches between, and how closely (a ratio of steps).
_STEPS = (1.0 / 64, 4096.0)
_STEP_RATIO = 1.01


class CommandError(Exception):
    """A fault of the user's files or settings, worded for the command line."""


def _pillow() -> Any:
    try:
        # By name: Pillow is optional and ships no type stubs.
        image_module = importlib.import_module("PIL.Image")
    except ImportError:
        raise CommandError("reading and writing pictures needs Pillow (Debian's python3-pil, "
                           "or pip install pillow)") from None
    return image_module


def _format_of(path: str) -> str:
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in _FORMATS:
        raise CommandError(f"{path}: a picture must be .png, .pgm, .ppm, .pnm, .tif or "
                           f".tiff; got {suffix or 'no suffix'}")
    return _FORMATS[suffix]


def read_picture(path: str) -> np.ndarray:
    """An 8-bit grey (H, W) or RGB (H, W, 3) uint8 array from a picture file."""
    _format_of(path)
    image_module = _pillow()
    try:
        with image_module.open(path) as image:
            image.load()
            mode = image.mode
            if mode in ("1", "P"):
                image = image.convert("RGB" if mode == "P" else "L")
                mode = image.mode
            if mode not in ("L", "RGB"):
                raise CommandError(
                    f"{path}: pixels of mode {mode} are not coded: 8-bit grey (L) or RGB "
                    "only (16-bit pictures and alpha channels are not supported yet)")
            return np.asarray(image, dtype=np.uint8).copy()
    except OSError as error:
        raise CommandError(f"{path}: {error.strerror or error}") from None


def picture_bytes(picture: np.ndarray, path: str) -> bytes:
    """The file of `picture` (uint8) in the format the suffix of `path` names."""
    file_format = _format_of(path)
    image_module = _pillow()
    buffer = io.BytesIO()
    image_module.fromarray(picture).save(buffer, format=file_format)
    return buffer.getvalue()


def _bits_a_pixel(stream: bytes, picture: np.ndarray) -> float:
    return 8.0 * len(stream) / (picture.shape[0] * picture.shape[1])


def search_step(fits: Callable[[float], Tuple[bool, bytes, str]], finer_fits: bool,
                report: Callable[[str], None]) -> Tuple[float, bytes]:
    """The step at the edge of what `fits` takes, within _STEPS and to within _STEP_RATIO,
    and its stream: the coarsest that fits when the finer steps fit (a PSNR target), the
    finest that fits when the coarser ones do (a rate target); by bisection of the step's
    logarithm."""
    def tried(step: float) -> Tuple[bool, bytes]:
        ok, stream, what = fits(step)
        report(f"step {step:.4g}: {what}")
        return ok, stream

    low, high = _STEPS
    # `inside`: the end that fits if any step does; `outside`: the other.
    inside, outside = (low, high) if finer_fits else (high, low)
    ok, stream = tried(outside)
    if ok:
        return outside, stream
    ok, best = tried(inside)
    if not ok:
        raise CommandError(f"no step from {low:g} to {high:g} meets the target")
    while max(inside, outside) / min(inside, outside) > _STEP_RATIO:
        middle = math.sqrt(inside * outside)
        ok, stream = tried(middle)
        if ok:
            inside, best = middle, stream
        else:
            outside = middle
    return inside, best


def _encode_command(options: argparse.Namespace, report: Callable[[str], None]) -> None:
    picture = read_picture(options.input)
    settings = {"threads": options.threads}
    if options.n is not None:
        settings["n"] = options.n
    if options.colour is not None and picture.ndim == 3:
        settings["colour"] = options.colour

    def coded(step: float) -> Tuple[bytes, np.ndarray]:
        result = encode(picture, step, return_details=True, **settings)
        return result.data, result.picture

    if options.bpp is not None:
        def fits(step: float) -> Tuple[bool, bytes, str]:
            stream, _ = coded(step)
            rate = _bits_a_pixel(stream, picture)
            return rate <= options.bpp, stream, f"{rate:.4f} bits a pixel"
        step, stream = search_step(fits, False, report)
    elif options.psnr is not None:
        def fits(step: float) -> Tuple[bool, bytes, str]:
            stream, decoded = coded(step)
            db = psnr(picture, decoded, 255)
            return db >= options.psnr, stream, f"{db:.2f} dB"
        step, stream = search_step(fits, True, report)
    else:
        step = options.step
        stream, _ = coded(step)
    write_whole(os.fsencode(options.output), stream)
    decoded = decode(stream, threads=options.threads)
    report(f"{options.output}: {len(stream)} bytes, {_bits_a_pixel(stream, picture):.4f} bits "
           f"a pixel, {psnr(picture, decoded, 255):.2f} dB at step {step:.4g}")


def _decode_command(options: argparse.Namespace, report: Callable[[str], None]) -> None:
    _format_of(options.output)
    try:
        with open(options.input, "rb") as f:
            data = f.read()
    except OSError as error:
        raise CommandError(f"{options.input}: {error.strerror or error}") from None
    try:
        picture = decode(data, threads=options.threads, max_pixels=math.inf)
    except ValueError as error:
        raise CommandError(f"{options.input}: {error}") from None
    if picture.dtype != np.uint8:
        # A stream of doubles (written by encode on a float picture): rounded into 0 .. 255.
        picture = np.clip(np.rint(picture), 0, 255).astype(np.uint8)
        report(f"{options.input}: its picture is of doubles, written rounded to 0 .. 255")
    write_whole(os.fsencode(options.output), picture_bytes(picture, options.output))
    report(f"{options.output}: {picture.shape[1]} by {picture.shape[0]}"
           f"{', RGB' if picture.ndim == 3 else ', grey'}")


def _info_command(options: argparse.Namespace, report: Callable[[str], None]) -> None:
    try:
        info = stream_info(options.input)
    except OSError as error:
        raise CommandError(f"{options.input}: {error.strerror or error}") from None
    except ValueError as error:
        raise CommandError(f"{options.input}: {error}") from None
    for key, value in info.items():
        print(f"{key}: {value}")


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be a number; got {text!r}") from None
    if not (value > 0 and math.isfinite(value)):
        raise argparse.ArgumentTypeError(f"must be finite and > 0; got {text}")
    return value


def _side(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be a whole number; got {text!r}") from None
    if not 1 <= value <= 64:
        raise argparse.ArgumentTypeError(f"must be from 1 to 64; got {value}")
    return value


def _threads(text: str) -> int:
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"must be a whole number; got {text!r}") from None
    if count < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more; got {count}")
    return count


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="brivel", description="Code pictures into brivel streams and back.")
    top.add_argument("--version", action="version", version=f"brivel {__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--threads", type=_threads, default=None,
                        help="threads to run on (default: BRIVEL_NUM_THREADS, else every CPU)")
    common.add_argument("--quiet", "-q", action="store_true", help="print nothing but errors")

    coding = commands.add_parser(
        "encode", parents=[common], help="code a picture file into a stream",
        description="Code a PNG, PGM/PPM or TIFF picture (8-bit grey or RGB) into a stream. "
                    "With --bpp or --psnr, the step is searched for: the largest that "
                    "meets the target.")
    coding.add_argument("input", help="the picture file")
    coding.add_argument("output", help="the stream file to write")
    target = coding.add_mutually_exclusive_group()
    target.add_argument("--step", type=_positive, default=12.0,
                        help="the quantiser's step (default 12)")
    target.add_argument("--bpp", type=_positive, default=None,
                        help="at most this many bits a pixel")
    target.add_argument("--psnr", type=_positive, default=None,
                        help="at least this PSNR in dB (peak 255)")
    coding.add_argument("--n", type=_side, default=None, help="the block's side (default 8)")
    coding.add_argument("--colour", choices=("opponent", "none"), default=None,
                        help="an RGB picture in opponent colours (default) or channel by "
                             "channel")

    decoding = commands.add_parser(
        "decode", parents=[common], help="decode a stream into a picture file",
        description="Decode a stream into a PNG, PGM/PPM or TIFF file (by its suffix).")
    decoding.add_argument("input", help="the stream file")
    decoding.add_argument("output", help="the picture file to write")

    showing = commands.add_parser("info", help="show what a stream's header says",
                                  description="Check a stream as decode does and print its "
                                              "header's fields.")
    showing.add_argument("input", help="the stream file")
    return top


def main(argv: Optional[List[str]] = None) -> int:
    options = parser().parse_args(argv)

    def report(message: str) -> None:
        if not getattr(options, "quiet", False):
            print(message, file=sys.stderr, flush=True)

    run = {"encode": _encode_command, "decode": _decode_command, "info": _info_command}
    try:
        run[options.command](options, report)
    except (CommandError, ValueError) as error:
        print(f"brivel {options.command}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        name = error.filename if error.filename is not None else ""
        name = os.fsdecode(name) if isinstance(name, bytes) else name
        print(f"brivel {options.command}: {name}{': ' if name else ''}"
              f"{error.strerror or error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"brivel {options.command}: interrupted; nothing written", file=sys.stderr)
        return 130
    return 0


def entry() -> None:
    """The console script's entry: main's status as the process's."""
    sys.exit(main())

