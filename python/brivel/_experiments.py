# SPDX-License-Identifier: BSD-3-Clause
"""The two experiments users run, as one call each: approximation from few coefficients, and
denoising by thresholding with cycle spinning; and the PSNR they are judged by."""

from __future__ import annotations

import math
import sys
from typing import Any, Optional, SupportsFloat, SupportsIndex
import typing

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._keep import keep
from ._patches import _positions, patches, unpatch
from ._tables import column_major_scans, direction_table
from ._transforms import backward, forward, pick_dir

# denoise's defaults: the best mean PSNR gain over the sample photographs of scikit-image at
# sigma 10, 20 and 30 among hard thresholds 2.3 to 4 sigma, soft ones 0.8 to 2 sigma, steps
# 1, 2 and 4 and Pick_Dir counts 4, 8 and 16 (chosen on the pictures the study reports).
DENOISE_THRESHOLD = 3.3
DENOISE_STEP = 1
DENOISE_PICK_K = 8


class Approximation(typing.NamedTuple):
    """What :func:`approximate` gives: the picture from the kept coefficients, along the
    picked directions and with plain Haar, and how close each comes."""

    image: npt.NDArray[np.float64]
    """The picture rebuilt from the kept coefficients of the direction-adaptive transform."""
    directions: npt.NDArray[np.int64]
    """The direction of every patch (per channel for colour pictures)."""
    plain: npt.NDArray[np.float64]
    """The same with every patch read in row order (plain Haar, direction 0)."""
    psnr: float
    """PSNR of `image` against the picture, in dB."""
    plain_psnr: float
    """PSNR of `plain` against the picture, in dB."""


def psnr(reference: ArrayLike, image: ArrayLike, peak: Optional[SupportsFloat] = None) -> float:
    """Peak signal-to-noise ratio of `image` against `reference`, in dB.

    Parameters
    ----------
    reference, image : array_like
        Real pictures of the same shape, not empty.
    peak : float, optional
        The largest possible value, > 0: by default 1 when the reference lies within [0, 1],
        255 when it lies within [0, 255], and its range (max - min) otherwise (NaN ignored).

    Returns
    -------
    float
        ``20 log10(peak) - 10 log10(mean((image - reference)**2))``: ``inf`` for equal
        pictures, ``-inf`` when the error is infinite, NaN when a value is NaN.

    Raises
    ------
    ValueError
        For pictures of different shapes or empty ones, a peak that is not > 0, or a
        reference whose range is 0 outside [0, 255] with no peak given.
    TypeError
        For complex pictures, or values that cannot be read as numbers.

    Notes
    -----
    The Octave and MATLAB helper ``brivel_psnr`` has the same definition.

    Examples
    --------
    >>> import brivel
    >>> round(brivel.psnr([[0.0, 1.0]], [[0.0, 0.9]]), 2)
    23.01
    """
    ref = arguments.as_values(reference, "reference")
    img = arguments.as_values(image, "image")
    for array, name in ((ref, "reference"), (img, "image")):
        if np.iscomplexobj(array):
            raise TypeError(f"{name} must be real")
    if ref.shape != img.shape:
        raise ValueError(f"reference and image differ in shape: {ref.shape} and {img.shape}")
    if ref.size == 0:
        raise ValueError("reference and image are empty")
    if peak is not None:
        value = arguments.real_number(peak, "peak")
        if not value > 0:
            raise ValueError(f"peak must be > 0; got {value}")
    with np.errstate(over="ignore", invalid="ignore"):
        error = float(np.mean((img - ref) ** 2))
    if error == 0:
        return math.inf
    if peak is None:
        numbers = ref[~np.isnan(ref)]
        low, high = (float(numbers.min()), float(numbers.max())) if numbers.size else (
            math.nan, math.nan)
        if low >= 0 and high <= 1:
            value = 1.0
        elif low >= 0 and high <= 255:
            value = 255.0
        else:
            value = high - low
            if not value > 0:
                raise ValueError(
                    f"the reference's range is {value} (outside [0, 255]): give the peak")
    if math.isnan(error):
        return math.nan
    if math.isinf(error):
        return -math.inf
    return 20.0 * math.log10(value) - 10.0 * math.log10(error)


def approximate(
    image: ArrayLike,
    n: SupportsIndex,
    k: Optional[SupportsIndex] = None,
    *,
    budget: Optional[SupportsIndex] = None,
    directions: SupportsIndex = 8,
    level: Optional[SupportsFloat] = None,
    peak: Optional[SupportsFloat] = None,
    threads: Optional[SupportsIndex] = None,
) -> Approximation:
    """Rebuild a picture from few coefficients of its direction-adaptive Haar transform.

    The picture is cut into non-overlapping n-by-n patches (a last row and column aligned to
    the far edges, see :func:`patches`); every patch's direction is picked by
    :func:`pick_dir`, its coefficients along it kept (``k`` a patch, or the ``budget`` largest
    of the whole picture) and transformed back, and the patches pasted back. The same is
    done with plain Haar (every patch read in row order) for comparison.

    Parameters
    ----------
    image : array_like
        ``(H, W)`` gray or ``(H, W, C)`` colour picture (each channel on its own), at least
        n by n, every value finite and at most ``sqrt(max double) / (2 n)`` in size (about
        1.7e153 for n = 8), so that the squares the directions are scored by do not overflow.
    n : int
        Side of a patch.
    k : int, optional
        Coefficients kept a patch; also the count :func:`pick_dir` scores with.
    budget : int, optional
        Instead of `k`: the coefficients kept in all (per channel); directions are then
        picked with ``k = max(1, budget // patches)``.
    directions : int, optional
        Directions of :func:`direction_table` tried (default 8).
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    peak : float, optional
        The peak of the PSNRs (see :func:`psnr`).
    threads : int or None, optional
        Threads for the calls at most, as for :func:`pick_dir`.

    Returns
    -------
    Approximation
        ``image``, ``directions``, ``plain``, ``psnr`` and ``plain_psnr``.

    Raises
    ------
    ValueError
        For no count or both, a picture smaller than a patch, holding NaN or infinities or
        values too large.
    TypeError
        For a complex picture, a count that is not an integer.

    See Also
    --------
    denoise, keep, pick_dir

    Notes
    -----
    The pictures equal those of the Octave and MATLAB helper ``brivel_approximate`` bit for
    bit: a budget's ties go to the patch whose left edge comes first, then its top edge (the
    modules' patch order), and every pixel takes its patches in that order (see
    :func:`unpatch`).

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> result = brivel.approximate(255.0 * (x + 2 * y > 90), 8, k=4)
    >>> result.psnr > result.plain_psnr
    True
    """
    picture = _picture(image)
    side = arguments.positive_int(n, "n")
    if (k is None) == (budget is None):
        raise ValueError("give exactly one of k and budget")
    per_patch = arguments.non_negative_int(k, "k") if k is not None else None
    overall = arguments.non_negative_int(budget, "budget") if budget is not None else None
    count = arguments.positive_int(directions, "directions")
    _check_fits(picture, side)
    table = direction_table(side, count)
    results, plains, picked = [], [], []
    for channel in _channels(picture):
        P = patches(channel, side)
        scored = per_patch if per_patch is not None else max(1, (overall or 0) // len(P))
        d = pick_dir(P, table, scored, level, threads=threads)
        identity = np.zeros(len(P), dtype=np.int64)
        rebuilt = []
        for chosen in (d, identity):
            C = forward(P, chosen, table, level, threads=threads)
            if per_patch is not None:
                kept = keep(C, per_patch, threads=threads)
            else:
                kept = _keep_in_picture_order(C, channel.shape, side, overall, threads)
            back = backward(kept, chosen, table, level, threads=threads)
            rebuilt.append(unpatch(back, side, channel.shape))
        results.append(rebuilt[0])
        plains.append(rebuilt[1])
        picked.append(d)
    out, plain = _stack(results, picture), _stack(plains, picture)
    return Approximation(out, np.stack(picked) if picture.ndim == 3 else picked[0], plain,
                         psnr(picture, out, peak), psnr(picture, plain, peak))


def _keep_in_picture_order(C, shape, side, budget, threads):
    """The budget's largest of C, ties going to the patch whose left edge comes first, then
    its top edge (the modules' patch order, column of positions by column), as they go in
    Octave and MATLAB; C's rows come row of positions by row."""
    rows, cols = (_positions(length, side, side) for length in shape)
    by_columns = np.ascontiguousarray(C.reshape(rows, cols, -1).transpose(1, 0, 2))
    kept = keep(by_columns.reshape(rows * cols, -1), budget=budget, threads=threads)
    return np.ascontiguousarray(kept.reshape(cols, rows, -1).transpose(1, 0, 2)).reshape(C.shape)


def denoise(
    image: ArrayLike,
    sigma: SupportsFloat,
    *,
    n: SupportsIndex = 8,
    step: SupportsIndex = DENOISE_STEP,
    directions: SupportsIndex = 8,
    threshold: SupportsFloat = DENOISE_THRESHOLD,
    rule: str = "hard",
    k: SupportsIndex = DENOISE_PICK_K,
    level: Optional[SupportsFloat] = None,
    exempt: Optional[SupportsIndex] = None,
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float64]:
    """Denoise a picture: threshold its direction-adaptive Haar coefficients, with cycle spinning.

    Every n-by-n patch at every `step` pixels down and across is read along the direction
    :func:`pick_dir` picks for it on the noisy picture, transformed, its coefficients
    thresholded at ``threshold * sigma`` (the transform is orthonormal, so white noise keeps
    its sigma in every coefficient), transformed back, and the overlapping patches are
    averaged back (see :func:`unpatch`). The work runs in the compiled core in bands of the
    picture, on every thread, and equals the separate calls bit for bit, and the Octave and
    MATLAB helper ``brivel_denoise`` too.

    Parameters
    ----------
    image : array_like
        ``(H, W)`` gray or ``(H, W, C)`` colour picture (each channel on its own), at least
        n by n, without NaN or infinities, every value at most ``sqrt(max double) / (2 n)``
        in size (as for :func:`approximate`).
    sigma : float
        Standard deviation of the noise, >= 0.
    n : int, optional
        Side of a patch (default 8).
    step : int, optional
        1 to n (default 1: full cycle spinning, every position; larger steps are faster
        and a little worse, n has no overlap).
    directions : int, optional
        Directions of :func:`direction_table` tried (default 8).
    threshold : float, optional
        The threshold in units of sigma, finite (default 3.3).
    rule : {"hard", "soft"}, optional
        Hard (default) or soft thresholding (see :func:`keep`).
    k : int, optional
        The count :func:`pick_dir` scores with (default 8).
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    exempt : int, optional
        Leading coefficients of every patch left as they are (default 1: the first, the
        coarsest approximation, which carries the patch's mean).
    threads : int or None, optional
        Threads at most, as for :func:`pick_dir`.

    Returns
    -------
    numpy.ndarray
        The denoised picture, float64, of the picture's shape.

    Raises
    ------
    ValueError
        For a picture smaller than a patch, holding NaN or infinities or values too large, a
        negative sigma or threshold, a step out of range, an unknown rule.
    TypeError
        For a complex picture, or options that are not numbers of their kind.

    See Also
    --------
    approximate, keep, patches, unpatch

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> clean = 255.0 * (x + 2 * y > 90)
    >>> noisy = clean + np.random.default_rng(0).normal(0, 20, clean.shape)
    >>> brivel.psnr(clean, brivel.denoise(noisy, 20)) > brivel.psnr(clean, noisy) + 5
    True
    """
    picture = _picture(image)
    side = arguments.positive_int(n, "n")
    stride = arguments.positive_int(step, "step")
    if stride > side:
        raise ValueError(f"step must be from 1 to n ({side}); got {stride}")
    noise = arguments.non_negative(sigma, "sigma")
    factor = arguments.non_negative(threshold, "threshold")
    if math.isinf(factor):
        raise ValueError("threshold must be a finite number >= 0; got inf")
    t = factor * noise
    rules = {"hard": 3, "soft": 4}
    if not isinstance(rule, str) or rule not in rules:
        raise ValueError(f"rule must be 'hard' or 'soft'; got {rule!r}")
    passes_level = arguments.level(level)
    exempt_count = 1 if exempt is None else arguments.non_negative_int(exempt, "exempt")
    scored = min(arguments.non_negative_int(k, "k"), arguments.INT_MAX)
    count = arguments.positive_int(directions, "directions")
    _check_fits(picture, side)
    # The core works on the picture in the modules' column-major layout, with their table of
    # column-major pixel numbers, so that both hosts paste in one order: the same bits.
    table = column_major_scans(side, count).astype(np.float64) + 1.0
    results = []
    for channel in _channels(picture):
        out = _core.denoise(np.ascontiguousarray(channel.T), table, stride, scored,
                            passes_level, rules[rule], t, float(exempt_count),
                            arguments.threads(threads))
        results.append(np.ascontiguousarray(out.T))
    return _stack(results, picture)


# Pictures whose values go beyond this, divided by the patch side, would overflow the
# squares the directions are scored by; the modules' own limit.
_LARGEST_VALUE = math.sqrt(sys.float_info.max) / 2


def _picture(image: Any) -> npt.NDArray[np.float64]:
    """The picture of `approximate` or `denoise`: real, (H, W) or (H, W, C) with C >= 1, every
    value finite."""
    picture = arguments.as_values(image, "image")
    if np.iscomplexobj(picture):
        raise TypeError("image must be real")
    if picture.ndim not in (2, 3) or (picture.ndim == 3 and picture.shape[2] == 0):
        raise ValueError(
            f"image must be (H, W) or (H, W, C) with C >= 1; got shape {picture.shape}")
    bad = np.flatnonzero(~np.isfinite(picture))
    if bad.size:
        where = [int(i) for i in np.unravel_index(bad[0], picture.shape)]
        raise ValueError(f"image holds a NaN or an infinite value at {where}")
    return picture


def _check_fits(picture: npt.NDArray[np.float64], side: int) -> None:
    """A picture at least a patch in size, whose values the transforms can square."""
    height, width = picture.shape[:2]
    if height < side or width < side:
        raise ValueError(
            f"the image ({height}-by-{width}) is smaller than a patch ({side}-by-{side})")
    largest = _LARGEST_VALUE / side
    big = np.flatnonzero(np.abs(picture) > largest)
    if big.size:
        where = [int(i) for i in np.unravel_index(big[0], picture.shape)]
        raise ValueError(
            f"image holds a value too large to transform at {where}: with {side}-by-{side} "
            f"patches every value must be at most {largest:.4g} in size")


def _channels(picture: npt.NDArray[np.float64]) -> list:
    if picture.ndim == 2:
        return [picture]
    return [np.ascontiguousarray(picture[:, :, c]) for c in range(picture.shape[2])]


def _stack(channels: list, picture: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    return channels[0] if picture.ndim == 2 else np.stack(channels, axis=2)
