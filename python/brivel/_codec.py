# SPDX-License-Identifier: BSD-3-Clause
"""The codec that writes and reads real bytes, over the compiled core."""

from __future__ import annotations

import math
import os
import typing
from typing import Any, Dict, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._blocks import _step
from ._files import FilePath, file_path, write_whole

_SETTINGS = _core.CODEC_SETTINGS
# The codec's whole-block candidates by name, and the bit of each (the core's table of kinds).
_CANDIDATES = dict(_core.CODEC_CANDIDATES)
_CANDIDATE_NAMES = ", ".join(repr(name) for name in _CANDIDATES)
_CHOICES = {"energy": _SETTINGS["choice_energy"], "rd": _SETTINGS["choice_rd"]}


class Encoded(typing.NamedTuple):
    """What :func:`encode` gives with ``return_details=True``."""

    data: bytes
    """The stream."""
    picture: npt.NDArray[Any]
    """What :func:`decode` gives for `data`, bit for bit."""
    choices: npt.NDArray[np.int64]
    """Every block's candidate, ``(blocks down, blocks across)`` (by channel for colour):
    the table's directions from 0, then the DCT, then the pyramid."""
    quantised: npt.NDArray[np.int64]
    """Every block's quantised coefficients in coding order, ``(blocks, M)``, blocks row of
    blocks by row (channel after channel): the symbols the stream codes."""


def _codec_table(table: ArrayLike, shape: Tuple[int, int]) -> npt.NDArray[np.float64]:
    """A (D, M) table of 0-based row-major indices as the core's one-based column-major
    pixel numbers (its blocks are read in the picture's orientation, column by column)."""
    h, w = shape
    core = arguments.core_table(table, h * w) - 1.0  # 0-based row-major, checked
    return np.ascontiguousarray(core // w + (core % w) * h + 1.0)


def _candidates(candidates: typing.Sequence[str]) -> int:
    if isinstance(candidates, str):
        candidates = (candidates,)
    if not isinstance(candidates, typing.Iterable) or isinstance(candidates, bytes):
        raise TypeError(f"candidates must be a name or a sequence of names ({_CANDIDATE_NAMES}; "
                        f"() for none); got {candidates!r}")
    code = 0
    for name in candidates:
        if not isinstance(name, str) or name not in _CANDIDATES:
            raise ValueError(f"candidates must name {' or '.join(map(repr, _CANDIDATES))}; got "
                             f"{name!r}")
        code |= int(_CANDIDATES[name])
    return code


def _clip(clip: Any) -> Tuple[float, float]:
    low, high = arguments.real_pair(clip, "clip")
    if not (math.isfinite(low) and math.isfinite(high) and low <= high):
        raise ValueError(f"clip must be two finite numbers (low, high) with low <= high; got "
                         f"{(low, high)}")
    return low, high


_DEFAULT_CANDIDATES = tuple(name for name, code in _CANDIDATES.items()
                            if int(_SETTINGS["candidates"]) & int(code))


def _encode(image: ArrayLike, step: Any, n: Any, directions: Any, table: Optional[ArrayLike],
            level: Optional[SupportsFloat], rounding: Optional[SupportsFloat],
            offset: Optional[SupportsFloat], choice: str, lam: Optional[SupportsFloat],
            iterations: Optional[SupportsIndex], k: Optional[SupportsIndex],
            candidates: typing.Sequence[str],
            clip: Optional[Tuple[SupportsFloat, SupportsFloat]], colour: Optional[str],
            reconstruction: bool, threads: Optional[SupportsIndex]):
    raw = arguments.asarray(image, "image")
    as_bytes = raw.dtype == np.uint8
    picture = arguments.as_values(raw, "image")
    if np.iscomplexobj(picture):
        raise TypeError("image must be real; got complex values")
    if picture.ndim not in (2, 3) or (picture.ndim == 3 and picture.shape[2] not in (1, 3)):
        raise ValueError(f"image must be (H, W) or (H, W, 3); got shape {picture.shape}")
    if picture.ndim == 3 and picture.shape[2] == 1:
        picture = picture[:, :, 0]
    if picture.size == 0:
        raise ValueError("image must not be empty")
    picture = np.ascontiguousarray(picture)
    channels = 1 if picture.ndim == 2 else 3
    given = np.atleast_1d(np.asarray(step, dtype=object)).ravel()
    if given.size == 1:
        given = np.repeat(given, channels)
    if given.size != channels:
        raise ValueError(f"step must be one value, or one a channel ({channels}); got "
                         f"{given.size}")
    steps = np.array([_step(s) for s in given], dtype=np.float64)
    largest = float(_SETTINGS["largest_step"])
    if np.any(steps > largest):
        raise ValueError(f"step must be > 0 and at most {largest:.4g} (every channel's); got "
                         f"{float(steps.max())}")
    shape = arguments.patch_shape(_SETTINGS["patch"] if n is None else n)
    core_table = None if table is None else _codec_table(table, shape)
    count = (arguments.positive_int(_SETTINGS["directions"] if directions is None else directions,
                                    "directions"))
    if not isinstance(choice, str) or choice not in _CHOICES:
        raise ValueError(f"choice must be 'energy' or 'rd'; got {choice!r}")
    if colour is not None and not (isinstance(colour, str) and colour in ("opponent", "none")):
        raise ValueError(f"colour must be 'opponent' or 'none'; got {colour!r}")
    opponent = channels == 3 and colour != "none"
    if colour == "opponent" and channels != 3:
        raise ValueError("colour='opponent' needs an (H, W, 3) image")
    bounds = None
    if clip is not None:
        if as_bytes:
            raise ValueError("clip is for float64 images (uint8 ones decode as bytes, 0 .. 255)")
        bounds = _clip(clip)
    # The options the call gives; the rest keep the core's defaults.
    options = _core.EncodeOptions()
    options.directions = count
    options.patch_height, options.patch_width = shape
    if level is not None:
        options.level = arguments.level(level)
    if rounding is not None:
        options.rounding = arguments.real_number(rounding, "rounding")
    if offset is not None:
        options.offset = arguments.real_number(offset, "offset")
    options.choice = _CHOICES[choice]
    if lam is not None:
        options.lam = arguments.real_number(lam, "lam")
    if iterations is not None:
        options.iterations = arguments.non_negative_int(iterations, "iterations")
    if k is not None:
        options.k = arguments.positive_int(k, "k")
    options.candidates = _candidates(candidates)
    options.bytes = as_bytes
    if bounds is not None:
        options.clip = True
        options.clip_low, options.clip_high = bounds
    options.opponent = opponent
    return _core.encode(picture, core_table, steps, options, reconstruction=reconstruction,
                        threads=arguments.threads(threads)), as_bytes


def encode(image: ArrayLike, step: Any, *, n: Any = None,
           directions: Optional[SupportsIndex] = None,
           table: Optional[ArrayLike] = None, level: Optional[SupportsFloat] = None,
           rounding: Optional[SupportsFloat] = None, offset: Optional[SupportsFloat] = None,
           choice: str = "rd", lam: Optional[SupportsFloat] = None,
           iterations: Optional[SupportsIndex] = None, k: Optional[SupportsIndex] = None,
           candidates: typing.Sequence[str] = _DEFAULT_CANDIDATES,
           clip: Optional[Tuple[SupportsFloat, SupportsFloat]] = None,
           colour: Optional[str] = None, file: Optional[FilePath] = None,
           return_details: bool = False, threads: Optional[SupportsIndex] = None) -> Any:
    """Code a picture into bytes: direction-adaptive blocks, quantised and coded.

    The picture is cut into ``n``-by-``n`` blocks that tile it (the last row and column of
    blocks repeat its edge pixels, which decoding crops again). Every block takes a
    candidate: one of the table's directions (its pixels read along it and Haar
    transformed), or, when `candidates` names them, the 2-D DCT or the 2-D Haar pyramid of
    the whole block. Its coefficients are quantised as :func:`quantise` does (the first of
    every block with plain rounding) and its decisions coded by an adaptive binary
    arithmetic coder in contexts of its neighbours, in slices (bands of block rows) coded
    side by side. The same stream as the Octave and MATLAB module ``Brivel_Encode_Picture`` for the
    same picture and settings, byte for byte.

    Parameters
    ----------
    image : array_like
        ``(H, W)``, or ``(H, W, 3)`` in colour, real and finite. A uint8 image decodes as
        uint8 (rounded and clamped to 0 .. 255); any other as float64.
    step : float or sequence of float
        The quantiser's step, or one a channel.
    n : int or (int, int), optional
        The block's shape, sides 1 to 64 (default 8).
    directions : int, optional
        The built-in scans of this many angles (:func:`direction_table`'s), default 8.
    table : array_like, optional
        A table of one's own instead, ``(D, h * w)`` as :func:`direction_table` makes them,
        every row a permutation (the stream then holds it, unless it is the built-in one).
    level : int, optional
        The Haar passes (default: every pass).
    rounding, offset : float, optional
        The quantiser's rounding (0 to 0.5) and the reconstruction offset (-0.5 to 0.5).
    choice : {"rd", "energy"}
        ``"rd"``: the candidate of the least distortion + ``lam * step**2`` times its bits at
        the picture's own statistics, refined `iterations` times; ``"energy"``: the one with
        the most energy in its `k` largest coefficients (:func:`pick_dir`'s choice).
    lam, iterations, k : optional
        The choices' settings.
    candidates : sequence of {"dct", "haar2d"}
        The whole-block transforms offered beside the table's directions; ``()`` for none.
    clip : (float, float), optional
        Decoded pixels clamped to this range (float64 images).
    colour : {"opponent", "none"}, optional
        How an RGB image is coded: in orthonormal opponent colours (the default;
        :func:`to_opponent`) or channel by channel.
    file : str, bytes or os.PathLike, optional
        Also write the stream to this file: under a temporary name beside it first, renamed
        once complete, so that no file is left looking whole when the call fails or is
        interrupted. The file is created as any program creates one (read and write for
        all, less the umask), also when it replaces an existing file.
    return_details : bool, optional
        Give an :class:`Encoded` (the stream, the decoder's picture, every block's
        candidate) instead of the stream alone.
    threads : int, optional

    Returns
    -------
    bytes or Encoded

    See Also
    --------
    decode, rd_curve, block_transform

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> image = (128 + 100 * np.sin(x / 5.0 + y / 9.0)).astype(np.uint8)
    >>> result = brivel.encode(image, 8.0, return_details=True)
    >>> bool(np.array_equal(brivel.decode(result.data), result.picture))
    True
    >>> result.picture.dtype, result.choices.shape
    (dtype('uint8'), (8, 8))
    """
    target = None if file is None else file_path(file, "file")
    (data, picture, choices, quantised), as_bytes = _encode(
        image, step, n, directions, table, level, rounding, offset, choice, lam, iterations, k,
        candidates, clip, colour, return_details, threads)
    if target is not None:
        write_whole(target, data)
    if not return_details:
        return data
    if as_bytes:
        picture = picture.astype(np.uint8)
    return Encoded(data, picture, choices.astype(np.int64) - 1, quantised.astype(np.int64))


def block_choice(image: ArrayLike, step: Any, **options: Any) -> npt.NDArray[np.int64]:
    """Every block's candidate as :func:`encode` chooses it with the same settings (the
    rate-distortion choice unless ``choice="energy"``): ``(blocks down, blocks across)``,
    the table's directions from 0, then the DCT, then the pyramid.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> image = np.tile(np.arange(32.0), (32, 1)) * 8
    >>> brivel.block_choice(image, 4.0).shape
    (4, 4)
    """
    for name in ("file", "return_details"):
        if name in options:
            raise TypeError(f"block_choice takes no {name}")
    return encode(image, step, return_details=True, **options).choices


def decode(data: Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8], str,
                        "os.PathLike[str]", "os.PathLike[bytes]"], *,
           max_pixels: Optional[SupportsFloat] = None,
           threads: Optional[SupportsIndex] = None) -> npt.NDArray[Any]:
    """The picture of a stream :func:`encode` (or ``Brivel_Encode_Picture``) wrote.

    Parameters
    ----------
    data : bytes, bytearray, memoryview or numpy.ndarray; or str or os.PathLike
        The stream: bytes, or a 1-D uint8 array of them (as the Octave and MATLAB
        modules take a uint8 vector; any strides). A str or an os.PathLike names a file
        holding the stream instead (bytes are always the stream itself, never a file's
        name).
    max_pixels : float, optional
        A stream whose picture holds more values (height * width * channels) is refused
        before anything is allocated for it (default 2**28; ``math.inf`` for no limit).
    threads : int, optional

    Returns
    -------
    numpy.ndarray
        ``(H, W)`` or ``(H, W, 3)``: uint8 when the stream holds bytes, else float64; the
        encoder's reconstruction bit for bit, on every machine.

    Raises
    ------
    ValueError
        For data that is not a stream, of a later format version, damaged (its checksum or
        lengths), cut short, or beyond `max_pixels`, saying which.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> brivel.decode(brivel.encode(np.full((5, 7), 100.0), 1.0)).shape
    (5, 7)
    """
    data = _stream_bytes(data)
    limit = float(_SETTINGS["max_pixels"]) if max_pixels is None else arguments.real_number(
        max_pixels, "max_pixels")
    if not limit > 0:
        raise ValueError(f"max_pixels must be > 0; got {limit}")
    return _core.decode(data, limit, threads=arguments.threads(threads))


def stream_info(data: Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8], str,
                            "os.PathLike[str]", "os.PathLike[bytes]"]) -> Dict[str, Any]:
    """What a stream's header says, checked as :func:`decode` checks it (its checksum, its
    fields and its slices' lengths), without decoding a pixel.

    Parameters
    ----------
    data : bytes, bytearray, memoryview or numpy.ndarray; or str or os.PathLike
        The stream, as :func:`decode` takes it.

    Returns
    -------
    dict
        ``version`` (the format's), ``height``, ``width``, ``channels``, ``colour``
        (``"none"`` or ``"opponent"``), ``samples`` (``"uint8"``: the picture decodes as
        bytes; ``"float64"``), ``clip`` (``(low, high)`` or None), ``n`` (the block's
        shape), ``level``, ``directions``, ``table`` (``"built-in"`` or ``"in the
        stream"``), ``candidates`` (the whole-block transforms offered), ``step`` (one a
        channel), ``offset``, ``slices`` and ``bytes``.

    Raises
    ------
    ValueError
        For data that is not a stream that decodes, saying why.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> info = brivel.stream_info(brivel.encode(np.full((5, 7), 100, np.uint8), 4.0))
    >>> info["height"], info["width"], info["samples"], info["step"]
    (5, 7, 'uint8', (4.0,))
    """
    return _core.stream_info(_stream_bytes(data))


def _stream_bytes(data: Any) -> Any:
    """The stream's bytes from what decode takes: a path's contents, a 1-D uint8 array, a
    buffer of bytes."""
    if isinstance(data, (str, os.PathLike)):
        with open(data, "rb") as f:
            data = f.read()
    if isinstance(data, np.ndarray):
        if data.dtype != np.uint8:
            raise TypeError("data must be bytes or a path, or a 1-D uint8 array of the "
                            f"stream's bytes; got an array of {data.dtype}")
        if data.ndim != 1:
            raise ValueError(f"data must be a 1-D uint8 array; got shape {data.shape}")
        data = np.ascontiguousarray(data)
    elif isinstance(data, memoryview):
        if data.ndim == 1 and data.itemsize == 1 and not data.c_contiguous:
            data = data.tobytes()
    elif not isinstance(data, (bytes, bytearray)):
        raise TypeError("data must be bytes or a path, or a 1-D uint8 array of the "
                        f"stream's bytes; got {type(data).__name__}")
    return data
