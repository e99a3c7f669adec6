# SPDX-License-Identifier: BSD-3-Clause
"""What a study looks at beside the pictures: the patch grid, the directions as a map and as
angles, the Haar level of every coefficient position, coded rates, the noise level, SSIM and
colour transforms. Each equals its Octave and MATLAB helper bit for bit."""

from __future__ import annotations

import math
import typing
from typing import Any, Optional, SupportsFloat, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core


class Grid(typing.NamedTuple):
    """Where the patches of :func:`patches` lie on the picture."""

    rows: int
    """Patch positions down the picture."""
    cols: int
    """Patch positions across."""
    tops: npt.NDArray[np.int64]
    """The 0-based top row of every position down."""
    lefts: npt.NDArray[np.int64]
    """The 0-based left column of every position across."""
    n: Any
    """The patch size as given: a side, or ``(h, w)`` for h-by-w patches."""
    step: Any
    """The step as given (the patch's size when none was)."""
    shape: tuple
    """The picture's (H, W)."""
    patch: Tuple[int, int]
    """A patch's ``(h, w)``."""
    steps: Tuple[int, int]
    """The steps ``(down, across)``."""


def patch_grid(shape: tuple, n: Any, step: Any = None) -> Grid:
    """The grid of n-by-n (or h-by-w) patches every `step` pixels on a picture of `shape`.

    Patches start at 0, step, 2 step, ... while they fit and one more ends at the far edge
    when the last falls short (see :func:`patches`, which takes the same `n` and `step`);
    :func:`patches` gives them row of positions by row (patch ``r * cols + c`` at
    ``(tops[r], lefts[c])``); the Octave and MATLAB helpers give them column by column
    (patch ``c * rows + r``).

    Examples
    --------
    >>> import brivel
    >>> g = brivel.patch_grid((20, 20), 8, 3)
    >>> g.rows, g.tops.tolist()
    (5, [0, 3, 6, 9, 12])
    >>> brivel.patch_grid((20, 20), (4, 8)).lefts.tolist()
    [0, 8, 12]
    """
    patch = arguments.patch_shape(n, "n")
    steps = arguments.patch_steps(step, patch, "step")
    height, width = (arguments.non_negative_int(v, "shape") for v in shape)
    if height < patch[0] or width < patch[1]:
        raise ValueError(f"the picture ({height}-by-{width}) is smaller than a patch")
    tops = _starts(height, patch[0], steps[0])
    lefts = _starts(width, patch[1], steps[1])
    given_n = patch[0] if patch[0] == patch[1] and not isinstance(n, (tuple, list)) else patch
    given_step = (steps[0] if steps[0] == steps[1] and not isinstance(step, (tuple, list))
                  else steps)
    return Grid(len(tops), len(lefts), tops, lefts, given_n, given_step, (height, width),
                patch, steps)


def _starts(length: int, n: int, step: int) -> npt.NDArray[np.int64]:
    starts = list(range(0, length - n + 1, step))
    if starts[-1] != length - n:
        starts.append(length - n)
    return np.array(starts, dtype=np.int64)


def direction_map(directions: ArrayLike, grid: Grid) -> npt.NDArray[np.int64]:
    """Every patch's direction at its place: a ``(grid.rows, grid.cols)`` array.

    `directions` are one per patch, in :func:`patches`' order (rows of positions first), as
    :func:`pick_dir` gives them. ``direction_angles(D)[map]`` shows them in degrees.
    """
    values = np.asarray(directions)
    if values.shape != (grid.rows * grid.cols,):
        raise ValueError(f"directions must be {grid.rows * grid.cols} values, one a patch; "
                         f"got shape {values.shape}")
    return values.reshape(grid.rows, grid.cols)


def direction_angles(count: SupportsIndex) -> npt.NDArray[np.float64]:
    """The angle of every direction of ``direction_table(n, count)``, in degrees from the
    horizontal towards increasing row numbers: ``d * 180 / count``."""
    total = arguments.positive_int(count, "count")
    return np.arange(total, dtype=np.float64) * 180.0 / total


def haar_levels(m: SupportsIndex, level: Optional[SupportsFloat] = None) -> npt.NDArray[np.int64]:
    """The Haar pass every coefficient position of an m-value transform belongs to.

    Pass p (1 the finest) leaves its details, and an odd run's last value, at their places;
    0 marks the coarsest approximations. Levels as for :func:`forward`.

    Examples
    --------
    >>> import brivel
    >>> brivel.haar_levels(8).tolist()
    [0, 3, 2, 2, 1, 1, 1, 1]
    """
    size = arguments.positive_int(m, "m")
    passes = _pass_count(size, arguments.level(level))
    levels = np.zeros(size, dtype=np.int64)
    for p in range(passes):
        length = size >> p
        if length < 2:  # a pass over one value leaves it: the approximation
            break
        levels[length // 2:length] = p + 1
    return levels


def _pass_count(n: int, level: int) -> int:
    """The passes the transforms run for n values and a level (the core's rule)."""
    # n / 2^level, as the core computes it (0 for huge levels, infinite for very negative).
    stop = math.ldexp(float(n), -level) if level > -1100 else math.inf
    if not n > stop:
        return 0
    passes, length = 0, n
    while True:
        length //= 2
        passes += 1
        if not length > stop:
            return passes


class CodedRate(typing.NamedTuple):
    """What :func:`coded_rate` gives, in bits."""

    coefficients: float
    directions: float
    total: float


def coded_rate(coefficients: ArrayLike, step: SupportsFloat,
               directions: Optional[ArrayLike] = None, *,
               threads: Optional[SupportsIndex] = None) -> CodedRate:
    """The bits quantised coefficients (and directions) would cost coded.

    Every coefficient c becomes round(c / step) (halves away from zero); every coefficient
    position (column of the ``(N, M)`` array) has its own zeroth-order model, costing
    ``sum(count * log2(N / count))`` over its symbols; the directions, when given, a model of
    their own. Divide by the pixels for bits a pixel. The same bits as the module
    ``Brivel_Coded_Rate`` (on the same coefficients: patches cut by the Octave helper come
    column of positions by column, but the sum over positions and symbols does not depend on
    the patches' order).

    Examples
    --------
    >>> import brivel
    >>> brivel.coded_rate([[5, 0], [5, 0], [5, 1], [5, 1]], 1, [0, 1, 2, 3])
    CodedRate(coefficients=4.0, directions=8.0, total=12.0)
    """
    values = arguments.as_values(coefficients, "coefficients")
    if np.iscomplexobj(values) or values.ndim != 2:
        raise ValueError("coefficients must be a real (N, M) array")
    quantiser = arguments.real_number(step, "step")
    if not (math.isfinite(quantiser) and quantiser > 0):
        raise ValueError(f"step must be a finite number > 0; got {quantiser}")
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size:
        where = [int(i) for i in np.unravel_index(bad[0], values.shape)]
        raise ValueError(f"coefficients must be finite; coefficients{where} is {values[tuple(where)]}")
    if values.size:
        at = [int(i) for i in np.unravel_index(np.argmax(np.abs(values)), values.shape)]
        largest = float(values[tuple(at)])
        with np.errstate(over="ignore"):
            quotient = np.float64(largest) / np.float64(quantiser)
        if not np.isfinite(quotient):
            raise ValueError(
                f"step {quantiser:.4g} codes coefficients up to "
                f"{quantiser * np.finfo(np.float64).max:.4g} in size; "
                f"coefficients{at} is {largest:.4g}")
    labels = None
    if directions is not None:
        labels = arguments.as_values(directions, "directions")
        if np.iscomplexobj(labels) or labels.ndim != 1 or labels.shape[0] != values.shape[0]:
            raise ValueError(f"directions must be {values.shape[0]} real values, one a patch; got "
                             f"{labels.dtype} of shape {labels.shape}")
        bad = np.flatnonzero(np.isnan(labels))
        if bad.size:
            raise ValueError(f"directions[{int(bad[0])}] is NaN")
        labels = np.ascontiguousarray(labels)
    bits, direction_bits = _core.coded_rate(np.ascontiguousarray(values), quantiser, labels,
                                            arguments.threads(threads))
    return CodedRate(bits, direction_bits, bits + direction_bits)


# The 0.75 quantile of the standard normal: the median of |x| for x ~ N(0, 1).
_MAD_TO_SIGMA = 0.6744897501960817


def estimate_sigma(image: ArrayLike) -> typing.Union[float, npt.NDArray[np.float64]]:
    """The standard deviation of white noise in a picture, from its finest Haar details.

    The diagonal details ``((a - b) - (c - d)) / 2`` of the picture's 2-by-2 blocks from the
    top-left corner (a last odd row or column left out) are nearly all noise on a natural
    picture; their median absolute value over 0.6745 estimates sigma (Donoho's rule). A
    colour picture ``(H, W, C)`` gives one value a channel.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> noisy = np.random.default_rng(0).normal(0, 10, (256, 256))
    >>> 9.5 < brivel.estimate_sigma(noisy) < 10.5
    True
    """
    picture = arguments.as_values(image, "image")
    if np.iscomplexobj(picture) or picture.ndim not in (2, 3):
        raise ValueError("image must be a real (H, W) or (H, W, C) array")
    if picture.shape[0] < 2 or picture.shape[1] < 2:
        raise ValueError("image must be at least 2 by 2")
    channels = [picture] if picture.ndim == 2 else [picture[:, :, c]
                                                    for c in range(picture.shape[2])]
    sigmas = []
    for x in channels:
        h, w = x.shape[0] // 2 * 2, x.shape[1] // 2 * 2
        a, b = x[0:h:2, 0:w:2], x[0:h:2, 1:w:2]
        c, d = x[1:h:2, 0:w:2], x[1:h:2, 1:w:2]
        details = np.abs(((a - b) - (c - d)) / 2.0)
        sigmas.append(_median(details.ravel(order="F")) / _MAD_TO_SIGMA)
    return sigmas[0] if picture.ndim == 2 else np.array(sigmas)


def _median(values: npt.NDArray[np.float64]) -> float:
    ordered = np.sort(values)
    middle = ordered.size // 2
    if ordered.size % 2:
        return float(ordered[middle])
    return float((ordered[middle - 1] + ordered[middle]) / 2.0)


def ssim(reference: ArrayLike, image: ArrayLike, peak: Optional[SupportsFloat] = None) -> float:
    """Structural similarity of `image` to `reference` (Wang, Bovik, Sheikh, Simoncelli 2004).

    Local means, variances and covariance under an 11-by-11 Gaussian window of sigma 1.5
    (normalised), over every window that fits the picture; ``C1 = (0.01 L)^2`` and
    ``C2 = (0.03 L)^2`` with L the peak (as :func:`psnr` picks it when not given); the mean
    of the SSIM map. Colour pictures are averaged over their channels. The window sums run
    tap by tap and the mean as one running sum in column-major order, so the value equals
    the Octave and MATLAB helper ``brivel_ssim`` bit for bit.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> x = np.random.default_rng(0).uniform(0, 255, (32, 32))
    >>> brivel.ssim(x, x)
    1.0
    """
    from ._experiments import _peak_of  # the PSNR's own choice of the peak

    ref = arguments.as_values(reference, "reference")
    img = arguments.as_values(image, "image")
    if np.iscomplexobj(ref) or np.iscomplexobj(img) or ref.shape != img.shape:
        raise ValueError("reference and image must be real arrays of the same shape")
    if ref.ndim not in (2, 3) or ref.shape[0] < 11 or ref.shape[1] < 11:
        raise ValueError("reference and image must be (H, W) or (H, W, C), at least 11 by 11")
    level = _peak_of(ref, peak)
    c1, c2 = (0.01 * level) * (0.01 * level), (0.03 * level) * (0.03 * level)
    weights = _gaussian_window()
    values = []
    for channel in range(1 if ref.ndim == 2 else ref.shape[2]):
        x = ref if ref.ndim == 2 else ref[:, :, channel]
        y = img if img.ndim == 2 else img[:, :, channel]
        mx, my = _window_mean(x, weights), _window_mean(y, weights)
        sxx = _window_mean(x * x, weights) - mx * mx
        syy = _window_mean(y * y, weights) - my * my
        sxy = _window_mean(x * y, weights) - mx * my
        index = ((2.0 * mx * my + c1) * (2.0 * sxy + c2)) / (
            (mx * mx + my * my + c1) * (sxx + syy + c2))
        values.append(float(np.cumsum(index.ravel(order="F"))[-1]) / index.size)
    return float(np.cumsum(values)[-1]) / len(values)


# exp(-k^2 / 4.5) for k = 0 .. 5 (sigma 1.5), written out so that no library's exp enters.
_GAUSSIAN_HALF = (1.0, 0.8007374029168081, 0.41111229050718745, 0.1353352832366127,
                  0.028565500784550377, 0.0038659201394728076)


def _gaussian_window() -> npt.NDArray[np.float64]:
    taps = np.array(_GAUSSIAN_HALF[:0:-1] + _GAUSSIAN_HALF, dtype=np.float64)
    return taps / float(np.cumsum(taps)[-1])


def _window_mean(x: npt.NDArray[np.float64], w: npt.NDArray[np.float64]):
    """Weighted sums over every 11-by-11 window that fits: down the columns, then across."""
    h, wd = x.shape[0] - 10, x.shape[1] - 10
    down = w[0] * x[0:h, :]
    for k in range(1, 11):
        down = down + w[k] * x[k:k + h, :]
    across = w[0] * down[:, 0:wd]
    for k in range(1, 11):
        across = across + w[k] * down[:, k:k + wd]
    return across


_ROOT3, _ROOT2, _ROOT6 = math.sqrt(3.0), math.sqrt(2.0), math.sqrt(6.0)


def to_opponent(image: ArrayLike) -> npt.NDArray[np.float64]:
    """An RGB picture ``(H, W, 3)`` in orthonormal opponent colours.

    ``((R + G + B) / sqrt 3, (R - B) / sqrt 2, ((R - 2 G) + B) / sqrt 6)``: orthonormal, so
    white noise of one sigma in every channel keeps it in every opponent channel.
    :func:`from_opponent` inverts it.
    """
    rgb = _rgb(image)
    r, g, b = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
    return np.stack([((r + g) + b) / _ROOT3, (r - b) / _ROOT2, ((r - 2.0 * g) + b) / _ROOT6],
                    axis=2)


def from_opponent(image: ArrayLike) -> npt.NDArray[np.float64]:
    """The RGB picture back from :func:`to_opponent`'s channels (its transpose)."""
    o = _rgb(image)
    o1, o2, o3 = o[:, :, 0] / _ROOT3, o[:, :, 1] / _ROOT2, o[:, :, 2] / _ROOT6
    return np.stack([(o1 + o2) + o3, o1 - 2.0 * o3, (o1 - o2) + o3], axis=2)


def _rgb(image: ArrayLike) -> npt.NDArray[np.float64]:
    picture = arguments.as_values(image, "image")
    if np.iscomplexobj(picture) or picture.ndim != 3 or picture.shape[2] != 3:
        raise ValueError(f"image must be a real (H, W, 3) array; got shape {picture.shape}")
    return picture
