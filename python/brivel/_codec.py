# SPDX-License-Identifier: BSD-3-Clause
"""The compression experiment's calls: the quantiser, the whole-block transforms, and the
codec that writes and reads real bytes."""

from __future__ import annotations

import contextlib
import errno
import math
import os
import typing
from typing import Any, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core

_SETTINGS = _core.CODEC_SETTINGS
_KINDS = _core.BLOCK_KINDS
# The codec's whole-block candidates by name, and the bit of each (the core's table of kinds).
_CANDIDATES = dict(_core.CODEC_CANDIDATES)
_CANDIDATE_NAMES = ", ".join(repr(name) for name in _CANDIDATES)
_CHOICES = {"energy": _SETTINGS["choice_energy"], "rd": _SETTINGS["choice_rd"]}

# A file's name, as os.fspath takes it.
FilePath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _step(value: Any, name: str = "step") -> float:
    number = arguments.real_number(value, name)
    if not (number > 0 and math.isfinite(number)):
        raise ValueError(f"{name} must be finite and > 0; got {number}")
    return number


def _finite_values(values: ArrayLike, name: str) -> npt.NDArray[np.float64]:
    array = arguments.as_values(values, name)
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must be real; got complex values")
    return np.ascontiguousarray(array)


def quantise(values: ArrayLike, step: SupportsFloat, *,
             rounding: SupportsFloat = 0.5) -> npt.NDArray[np.float64]:
    """Uniform quantisation with a rounding offset (a dead zone below one half).

    ``q = sign(c) * (floor(x) + 1)`` where ``x - floor(x) >= 1 - rounding``, else
    ``sign(c) * floor(x)``, with ``x = |c| / step``: the Octave and MATLAB module
    ``Brivel_Quantise``, bit for bit. ``rounding=0.5`` is plain rounding with halves away
    from zero, as ``brivel.coded_rate`` rounds (NumPy's ``np.round`` sends halves to the even
    neighbour instead); below 0.5 the zero bin widens. A value exactly on a bin's edge goes
    up, the same on every machine.

    Parameters
    ----------
    values : array_like
        Real, finite numbers of any shape, ``|values| / step`` below 2**53.
    step : float
        The quantiser's step, finite and > 0.
    rounding : float, optional
        From 0 to 0.5.

    Returns
    -------
    numpy.ndarray
        float64 whole numbers, the shape of `values`.

    See Also
    --------
    dequantise, encode, coded_rate

    Examples
    --------
    >>> import brivel
    >>> brivel.quantise([-2.5, -0.5, 0.5, 1.49, 2.5], 1.0)
    array([-3., -1.,  1.,  1.,  3.])
    >>> brivel.quantise([0.6, 0.7, 1.6], 1.0, rounding=0.35)
    array([0., 1., 1.])
    """
    array = _finite_values(values, "values")
    return _core.quantise(array, _step(step), arguments.real_number(rounding, "rounding"))


def dequantise(q: ArrayLike, step: SupportsFloat, *,
               offset: SupportsFloat = 0.0) -> npt.NDArray[np.float64]:
    """The values back from :func:`quantise`: ``sign(q) * (|q| + offset) * step``, 0 for 0.

    Parameters
    ----------
    q : array_like
        Whole numbers below 2**53 in size.
    step : float
        The quantiser's step, finite and > 0.
    offset : float, optional
        From -0.5 to 0.5: where in its bin a value comes back (toward zero below 0).

    Returns
    -------
    numpy.ndarray
        float64, the shape of `q`.

    Examples
    --------
    >>> import brivel
    >>> brivel.dequantise([-2, 0, 3], 10.0, offset=-0.25)
    array([-17.5,   0. ,  27.5])
    """
    array = _finite_values(q, "q")
    return _core.dequantise(array, _step(step), arguments.real_number(offset, "offset"))


def block_transform(patches: ArrayLike, kind: str, n: Any = None, *,
                    level: Optional[SupportsFloat] = None, inverse: bool = False,
                    threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
    """A whole-block transform of every patch: the baselines of the direction-adaptive one.

    ``kind`` is ``"scan"`` (the 1-D Haar transform of the patch read row by row, the
    built-in scans' direction 0), ``"dct"`` (the separable 2-D DCT-II, orthonormal) or
    ``"haar2d"`` (the separable 2-D Haar pyramid: each pass halves the rows, then the
    columns, of the remaining approximation). The same as the module
    ``Brivel_Block_Transform`` and as the codec's whole-block candidates, bit for bit.

    Parameters
    ----------
    patches : array_like
        ``(N, M)`` real, finite patches, row-major as :func:`patches` cuts them (or
        coefficients, with ``inverse=True``).
    kind : {"scan", "dct", "haar2d"}
    n : int or (int, int), optional
        The patch's shape (default: square).
    level : int, optional
        The Haar passes (default: every pass); the DCT takes none.
    inverse : bool, optional
        Run the inverse.
    threads : int, optional

    Returns
    -------
    numpy.ndarray
        ``(N, M)``: coefficients coarse to fine (the DCT's in the zigzag order, the
        pyramid's by the pass that leaves them, last approximation first), or patches.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> P = np.random.default_rng(0).random((5, 64))
    >>> C = brivel.block_transform(P, "dct")
    >>> bool(np.allclose(brivel.block_transform(C, "dct", inverse=True), P))
    True
    >>> bool(np.isclose(C[0, 0], P[0].sum() / 8))
    True
    """
    data = arguments.as_patches(patches, "patches")
    if np.iscomplexobj(data):
        raise TypeError("patches must be real; got complex values")
    if not isinstance(kind, str) or kind not in _KINDS:
        raise ValueError(f"kind must be one of {sorted(_KINDS)}; got {kind!r}")
    height, width = (0, 0) if n is None else arguments.patch_shape(n)
    if n is not None and height * width != data.shape[1]:
        raise ValueError(f"n is {height}-by-{width}, but the patches have {data.shape[1]} "
                         "pixels")
    if n is None and math.isqrt(data.shape[1]) ** 2 != data.shape[1]:
        raise ValueError(f"the patches have {data.shape[1]} pixels, not a square: give n")
    height, width = (height, width) if n is not None else (math.isqrt(data.shape[1]),) * 2
    options = _core.BlockTransformOptions()
    options.kind = _KINDS[kind]
    options.height, options.width = height, width
    if level is not None:
        options.level = arguments.level(level)
    options.inverse = bool(inverse)
    return _core.block_transform(data, options, threads=arguments.threads(threads))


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


def file_path(path: Any, name: str) -> Union[str, bytes]:
    """A file's name as the system takes it: a str, bytes or an os.PathLike."""
    try:
        return os.fspath(path)
    except TypeError:
        raise TypeError(f"{name} must be a path (str, bytes or os.PathLike); got "
                        f"{path!r}") from None


# Windows opens files as text unless told otherwise.
_WRITE_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)


def write_whole(target: Union[str, bytes], data: bytes) -> None:
    """Write `data` to the file `target` whole or not at all: into a new file beside it,
    flushed to the disk, then renamed over it. The new file gets the mode any program's
    new file gets (0o666 less the umask, which the system applies: the process-wide umask
    is never read or changed), an existing one at `target` included. Any failure, an
    interrupt included, removes the temporary file; an OSError names `target`."""
    try:
        _write_beside(os.fsdecode(target), data)
    except OSError as error:
        # The temporary name means nothing to the caller: the error names the file asked for.
        if error.errno is None:
            raise
        raise OSError(error.errno, error.strerror, target) from None


def _write_beside(path: str, data: bytes) -> None:
    folder = os.path.dirname(path)
    for _ in range(100):
        temporary = os.path.join(folder, f".brivel-{os.urandom(6).hex()}.part")
        try:
            descriptor = os.open(temporary, _WRITE_FLAGS, 0o666)
            break
        except FileExistsError:
            pass
    else:
        raise FileExistsError(errno.EEXIST, "no free temporary name beside the file")
    replaced = False
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(descriptor, view):]
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        os.replace(temporary, path)
        replaced = True
    finally:
        if not replaced:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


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
    limit = float(_SETTINGS["max_pixels"]) if max_pixels is None else arguments.real_number(
        max_pixels, "max_pixels")
    if not limit > 0:
        raise ValueError(f"max_pixels must be > 0; got {limit}")
    return _core.decode(data, limit, threads=arguments.threads(threads))
