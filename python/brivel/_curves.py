# SPDX-License-Identifier: BSD-3-Clause
"""Rate-distortion curves from real bytes, and the Bjontegaard deltas between two curves."""

from __future__ import annotations

import csv
import io
import math
import numbers
import typing
from typing import Any, List, Optional, SupportsFloat, Tuple, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from ._codec import decode, encode
from ._files import FilePath, file_path, write_whole
from ._quality import psnr, ssim


class RDCurve(typing.NamedTuple):
    """A picture coded at a list of steps: what :func:`rd_curve` gives."""

    steps: npt.NDArray[np.float64]
    bytes: npt.NDArray[np.int64]
    """The stream's length at every step."""
    bpp: npt.NDArray[np.float64]
    """Bits a pixel, from the real bytes (8 * bytes / (height * width))."""
    psnr: npt.NDArray[np.float64]
    ssim: npt.NDArray[np.float64]

    def to_csv(self, path: FilePath) -> None:
        """Write the curve as CSV: a header line, then a row a step. The file is written
        whole or not at all, as :func:`encode` writes its `file`, and created as any
        program creates one (read and write for all, less the umask)."""
        target = file_path(path, "path")
        text = io.StringIO(newline="")
        writer = csv.writer(text)
        writer.writerow(["step", "bytes", "bpp", "psnr", "ssim"])
        for row in zip(self.steps, self.bytes, self.bpp, self.psnr, self.ssim):
            writer.writerow([repr(float(row[0])), int(row[1]), repr(float(row[2])),
                             repr(float(row[3])), repr(float(row[4]))])
        write_whole(target, text.getvalue().encode("utf-8"))


def _steps(steps: Any) -> List[float]:
    """The steps of a curve: one number, or a sequence of them, each finite and > 0."""
    if isinstance(steps, np.ndarray) and steps.ndim > 1:
        raise ValueError(f"steps must be a number or a 1-D sequence of numbers; got shape "
                         f"{steps.shape}")
    if isinstance(steps, numbers.Real) or (isinstance(steps, np.ndarray) and steps.ndim == 0):
        given = [steps.item() if isinstance(steps, np.ndarray) else steps]
    elif isinstance(steps, (str, bytes)) or not isinstance(steps, typing.Iterable):
        raise TypeError(f"steps must be a number or a sequence of numbers; got {steps!r}")
    else:
        given = list(steps)
    if not given:
        raise ValueError("steps must hold at least one step")
    values = []
    for i, step in enumerate(given):
        if not isinstance(step, numbers.Real) or isinstance(step, (bool, np.bool_)):
            raise TypeError(f"steps must be real numbers; steps[{i}] is {step!r}")
        value = float(step)
        if not (value > 0 and math.isfinite(value)):
            raise ValueError(f"steps must be finite numbers > 0; steps[{i}] is {value}")
        values.append(value)
    return values


def rd_curve(image: ArrayLike, steps: Union[SupportsFloat, typing.Sequence[SupportsFloat]], *,
             peak: Optional[SupportsFloat] = None, **options: Any) -> RDCurve:
    """Code `image` at every step and measure it: bits a pixel from the stream's real
    length, and the PSNR and SSIM of the decoded picture against `image`.

    Parameters
    ----------
    image : array_like
        As :func:`encode` takes it (colour pictures are measured over all channels).
    steps : float or sequence of float
        The quantiser's steps, each finite and > 0; one number is a curve of one step.
    peak : float, optional
        The peak of PSNR and SSIM (default: as :func:`psnr` picks it; 255 for uint8).
    **options
        :func:`encode`'s settings, but for `file` and `return_details` (write the streams
        with :func:`encode`, the curve with :meth:`RDCurve.to_csv`).

    Returns
    -------
    RDCurve

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> image = (128 + 100 * np.sin(x / 5.0 + y / 9.0)).astype(np.uint8)
    >>> curve = brivel.rd_curve(image, [4, 8, 16])
    >>> bool(np.all(np.diff(curve.bpp) < 0) and np.all(np.diff(curve.psnr) < 0))
    True
    """
    for name in ("file", "return_details"):
        if name in options:
            raise TypeError(f"rd_curve takes no {name}")
    given = _steps(steps)
    raw = arguments.asarray(image, "image")
    reference = arguments.as_values(raw, "image")
    if peak is None and raw.dtype == np.uint8:
        peak = 255.0
    pixels = reference.shape[0] * reference.shape[1] if reference.ndim >= 2 else reference.size
    rows: List[Tuple[float, int, float, float, float]] = []
    for step in given:
        data = encode(image, step, **options)
        picture = decode(data).astype(np.float64)
        quality = ssim(reference, picture, peak) if reference.ndim == 2 else float(np.mean(
            [ssim(reference[:, :, c], picture[:, :, c], peak)
             for c in range(reference.shape[2])]))
        rows.append((float(step), len(data), 8.0 * len(data) / pixels,
                     psnr(reference, picture, peak), quality))
    table = np.array(rows, dtype=np.float64).reshape(len(rows), 5)
    return RDCurve(table[:, 0], table[:, 1].astype(np.int64), table[:, 2], table[:, 3],
                   table[:, 4])


def _curve(x: ArrayLike, y: ArrayLike, names: Tuple[str, str]):
    xs = arguments.as_values(x, names[0])
    ys = arguments.as_values(y, names[1])
    for values, name in ((xs, names[0]), (ys, names[1])):
        if values.ndim != 1:
            raise ValueError(f"{name} must be a 1-D array, a value a point; got shape "
                             f"{values.shape}")
    if np.iscomplexobj(xs) or np.iscomplexobj(ys) or xs.shape != ys.shape:
        raise ValueError(f"{names[0]} and {names[1]} must be real 1-D arrays of one length")
    if xs.size < 2 or not (np.all(np.isfinite(xs)) and np.all(np.isfinite(ys))):
        raise ValueError(f"{names[0]} and {names[1]} must hold two finite points at least")
    order = np.argsort(xs, kind="stable")
    xs, ys = xs[order], ys[order]
    if np.any(np.diff(xs) <= 0):
        raise ValueError(f"{names[0]} must not repeat a value")
    return xs, ys


def _pchip_slopes(x: npt.NDArray[np.float64], y: npt.NDArray[np.float64]):
    """The slopes of the shape-preserving piecewise cubic Hermite interpolant (Fritsch and
    Carlson, with the end slopes of Moler's pchip; scipy's PchipInterpolator)."""
    h = np.diff(x)
    delta = np.diff(y) / h
    slopes = np.zeros_like(x)
    if x.size == 2:
        slopes[:] = delta[0]
        return slopes
    for k in range(1, x.size - 1):
        if delta[k - 1] * delta[k] > 0:
            w1 = 2 * h[k] + h[k - 1]
            w2 = h[k] + 2 * h[k - 1]
            slopes[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k])

    def end(h0: float, h1: float, m0: float, m1: float) -> float:
        d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1)
        if np.sign(d) != np.sign(m0):
            return 0.0
        if np.sign(m0) != np.sign(m1) and abs(d) > abs(3 * m0):
            return 3 * m0
        return d

    slopes[0] = end(h[0], h[1], delta[0], delta[1])
    slopes[-1] = end(h[-1], h[-2], delta[-1], delta[-2])
    return slopes


def _pchip_integral(x, y, low: float, high: float) -> float:
    """The integral of the interpolant from `low` to `high`, inside [x[0], x[-1]], exactly."""
    d = _pchip_slopes(x, y)

    def from_start(t: float) -> float:
        total = 0.0
        for k in range(x.size - 1):
            if t <= x[k]:
                break
            h = x[k + 1] - x[k]
            s = min(1.0, (t - x[k]) / h)
            total += h * (y[k] * (s - s**3 + s**4 / 2) + h * d[k] * (s**2 / 2 - 2 * s**3 / 3
                                                                     + s**4 / 4)
                          + y[k + 1] * (s**3 - s**4 / 2) + h * d[k + 1] * (s**4 / 4 - s**3 / 3))
        return total

    return from_start(high) - from_start(low)


def _overlap(a: npt.NDArray[np.float64], b: npt.NDArray[np.float64],
             within: Optional[Tuple[float, float]], name: str) -> Tuple[float, float]:
    low, high = max(a[0], b[0]), min(a[-1], b[-1])
    if within is not None:  # checked: finite, low < high
        low, high = max(low, within[0]), min(high, within[1])
    if not high > low:
        raise ValueError(f"the curves share no range of {name}")
    return low, high


def bd_rate(rate_a: ArrayLike, psnr_a: ArrayLike, rate_b: ArrayLike, psnr_b: ArrayLike, *,
            psnr_range: Optional[Tuple[SupportsFloat, SupportsFloat]] = None) -> float:
    """Bjontegaard's delta rate of curve B against curve A, in percent: how much more rate
    B needs at equal PSNR, on average over the PSNR range both curves cover (and
    `psnr_range`, when given). Negative: B needs less.

    Each curve's log rate is interpolated as a function of PSNR by the shape-preserving
    piecewise cubic (pchip), the form video coding's common test conditions use, and
    integrated exactly; the delta is ``exp(mean difference) - 1``.

    Parameters
    ----------
    rate_a, psnr_a, rate_b, psnr_b : array_like
        Each curve's points: 1-D arrays of one length, two finite points at least, rates
        > 0, no PSNR twice in a curve (in any order).
    psnr_range : (float, float), optional
        Finite PSNRs (low, high), low < high.

    Examples
    --------
    >>> import brivel
    >>> round(brivel.bd_rate([1, 2, 4], [30, 33, 36], [0.9, 1.8, 3.6], [30, 33, 36]), 6)
    -10.0
    """
    pa, ra = _curve(psnr_a, rate_a, ("psnr_a", "rate_a"))
    pb, rb = _curve(psnr_b, rate_b, ("psnr_b", "rate_b"))
    if np.any(ra <= 0) or np.any(rb <= 0):
        raise ValueError("rates must be > 0")
    within = None if psnr_range is None else arguments.finite_range(psnr_range, "psnr_range")
    low, high = _overlap(pa, pb, within, "PSNR")
    la, lb = np.log(ra), np.log(rb)
    mean = (_pchip_integral(pb, lb, low, high) - _pchip_integral(pa, la, low, high)) / (high - low)
    return float((math.exp(mean) - 1.0) * 100.0)


def bd_psnr(rate_a: ArrayLike, psnr_a: ArrayLike, rate_b: ArrayLike, psnr_b: ArrayLike, *,
            rate_range: Optional[Tuple[SupportsFloat, SupportsFloat]] = None) -> float:
    """Bjontegaard's delta PSNR of curve B against curve A, in dB: B's mean PSNR less A's
    at equal rate, over the log-rate range both cover (and `rate_range`, when given), each
    curve's PSNR interpolated by pchip in the log rate.

    Parameters
    ----------
    rate_a, psnr_a, rate_b, psnr_b : array_like
        Each curve's points: 1-D arrays of one length, two finite points at least, rates
        > 0, no rate twice in a curve (in any order).
    rate_range : (float, float), optional
        Finite rates (low, high), 0 < low < high.

    Examples
    --------
    >>> import brivel
    >>> round(brivel.bd_psnr([1, 2, 4], [30, 33, 36], [1, 2, 4], [30.5, 33.5, 36.5]), 6)
    0.5
    """
    ra, pa = _curve(rate_a, psnr_a, ("rate_a", "psnr_a"))
    rb, pb = _curve(rate_b, psnr_b, ("rate_b", "psnr_b"))
    if ra[0] <= 0 or rb[0] <= 0:
        raise ValueError("rates must be > 0")
    la, lb = np.log(ra), np.log(rb)
    within = None
    if rate_range is not None:  # taken in logs, as the rates are: both bounds > 0
        low, high = arguments.finite_range(rate_range, "rate_range", positive=True)
        within = (math.log(low), math.log(high))
    low, high = _overlap(la, lb, within, "rate")
    return float((_pchip_integral(lb, pb, low, high) - _pchip_integral(la, pa, low, high))
                 / (high - low))
