# SPDX-License-Identifier: BSD-3-Clause
"""How close a picture is to a reference: PSNR and SSIM, the same bits as the Octave and
MATLAB helpers."""

from __future__ import annotations

import math
from typing import Optional, SupportsFloat

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments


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
        value = _peak_of(ref, None)
    if math.isnan(error):
        return math.nan
    if math.isinf(error):
        return -math.inf
    return 20.0 * math.log10(value) - 10.0 * math.log10(error)


def _peak_of(reference: npt.NDArray[np.float64], peak: Optional[SupportsFloat]) -> float:
    """The peak of a PSNR or an SSIM: the one given (> 0), else 1 for a reference within
    [0, 1], 255 within [0, 255], its range otherwise."""
    if peak is not None:
        value = arguments.real_number(peak, "peak")
        if not value > 0:
            raise ValueError(f"peak must be > 0; got {value}")
        return value
    numbers = reference[~np.isnan(reference)]
    low, high = (float(numbers.min()), float(numbers.max())) if numbers.size else (
        math.nan, math.nan)
    if low >= 0 and high <= 1:
        return 1.0
    if low >= 0 and high <= 255:
        return 255.0
    value = high - low
    if not value > 0:
        raise ValueError(f"the reference's range is {value} (outside [0, 255]): give the peak")
    return value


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
