# SPDX-License-Identifier: BSD-3-Clause
"""Cutting an image into square patches, one per row, overlapping or not, and pasting them
back by averaging."""

from __future__ import annotations

import operator
from typing import Any, Optional, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core


def patches(
    image: ArrayLike, n: SupportsIndex, step: Optional[SupportsIndex] = None, *,
    return_grid: bool = False,
) -> Any:
    """Cut an image into n-by-n patches, one per row, overlapping or not.

    Along each axis patches start at 0, step, 2 step, ... while they fit; when the last of
    those ends short of the edge, one more patch ends at the edge. So every pixel is covered
    whatever the image's size, and :func:`unpatch` gives the image back exactly.

    Parameters
    ----------
    image : array_like
        2-D image, ``(H, W)`` with ``H, W >= n``; real values become float64, complex ones
        complex128.
    n : int
        Side of a patch (at least 1).
    step : int, optional
        Distance between the starts of neighbouring patches, 1 to n; ``None`` (default) is n,
        non-overlapping patches. 1 takes every position (cycle spinning).
    return_grid : bool, optional
        Also return the :class:`Grid`: positions down and across, where each starts.

    Returns
    -------
    numpy.ndarray
        ``(rows * cols, n * n)`` array, ``rows`` and ``cols`` the positions down and across:
        patches row of positions by row of positions, left to right, each patch's pixels in
        row-major order.

    Raises
    ------
    ValueError
        When `image` is not 2-D or smaller than a patch, or `n` or `step` is out of range.
    TypeError
        When `image` cannot be read as numbers.

    See Also
    --------
    unpatch, denoise

    Examples
    --------
    >>> import numpy as np, brivel
    >>> brivel.patches(np.arange(16).reshape(4, 4), 2)[1]
    array([2., 3., 6., 7.])
    >>> brivel.patches(np.zeros((20, 20)), 8, 2).shape   # starts 0, 2, ..., 12 each way
    (49, 64)
    """
    array = arguments.as_values(image, "image")
    side, stride = _side_and_step(n, step)
    if array.ndim != 2:
        raise ValueError(f"image must be a 2-D array; got shape {array.shape}")
    _check_fits(array.shape, side)
    out: npt.NDArray[Any]
    if np.iscomplexobj(array):
        out = np.empty((_count(array.shape, side, stride), side * side), dtype=np.complex128)
        out.real = _core.cut(np.ascontiguousarray(array.real), side, stride, 0)
        out.imag = _core.cut(np.ascontiguousarray(array.imag), side, stride, 0)
    else:
        out = _core.cut(np.ascontiguousarray(array), side, stride, 0)
    if return_grid:
        from ._measures import patch_grid
        return out, patch_grid(array.shape, side, stride)
    return out


def unpatch(
    patch_rows: ArrayLike,
    n: SupportsIndex,
    shape: Tuple[SupportsIndex, SupportsIndex],
    step: Optional[SupportsIndex] = None,
) -> npt.NDArray[Any]:
    """Paste n-by-n patches (one per row) back into an image, averaging where they overlap.

    The inverse of :func:`patches` with the same `n` and `step`: every pixel gets the mean of
    the patches that cover it, so patches cut from an image paste back to it exactly, and
    overlapping patches processed apart are averaged (cycle spinning).

    Parameters
    ----------
    patch_rows : array_like
        ``(rows * cols, n * n)`` array, as :func:`patches` returns it.
    n : int
        Side of a patch.
    shape : tuple of int
        ``(H, W)``, the image's shape, at least ``(n, n)``.
    step : int, optional
        The step the patches were cut with; ``None`` (default) is n.

    Returns
    -------
    numpy.ndarray
        The ``(H, W)`` image, float64 or complex128 as `patch_rows` is.

    Raises
    ------
    ValueError
        When the shapes do not fit.
    TypeError
        When `patch_rows` cannot be read as numbers.

    See Also
    --------
    patches

    Notes
    -----
    The mean is taken as a running mean, the k-th value v over a pixel making its mean
    ``m + (v - m) / k`` (``m + (v / k - m / k)`` where ``v - m`` overflows; infinities give
    the mean of the values, ``+inf`` with ``-inf`` NaN), so agreeing values give themselves
    back. Every pixel takes its patches by their left edge, then their top edge (column of
    positions by column, the Octave and MATLAB modules' patch order), whatever their order
    here: the result equals ``Brivel_Paste`` and ``brivel_unpatch`` bit for bit.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> image = np.random.default_rng(0).random((17, 24))
    >>> for step in (8, 3, 1):
    ...     assert np.array_equal(brivel.unpatch(brivel.patches(image, 8, step), 8,
    ...                                          image.shape, step), image)
    """
    array = arguments.as_values(patch_rows, "patch_rows")
    side, stride = _side_and_step(n, step)
    wrong = f"shape must be two integers (H, W) of at least n; got {shape!r}"
    try:
        height, width = (operator.index(v) for v in shape)
    except (TypeError, ValueError):
        raise ValueError(wrong) from None
    _check_fits((height, width), side)
    count = _count((height, width), side, stride)
    if array.shape != (count, side * side):
        raise ValueError(
            f"patch_rows must have shape {(count, side * side)} for a {height}-by-{width} "
            f"image of {side}-by-{side} patches every {stride} pixels; got {array.shape}"
        )
    if np.iscomplexobj(array):
        image = np.empty((height, width), dtype=np.complex128)
        image.real = _core.paste(np.ascontiguousarray(array.real), side, stride, height, width, 0)
        image.imag = _core.paste(np.ascontiguousarray(array.imag), side, stride, height, width, 0)
        return image
    return _core.paste(np.ascontiguousarray(array), side, stride, height, width, 0)


def _side_and_step(n: Any, step: Any) -> Tuple[int, int]:
    side = arguments.positive_int(n, "n")
    stride = side if step is None else arguments.positive_int(step, "step")
    if stride > side:
        raise ValueError(f"step must be from 1 to n ({side}); got {stride}")
    return side, stride


def _check_fits(shape: Tuple[int, ...], side: int) -> None:
    if shape[0] < side or shape[1] < side:
        raise ValueError(
            f"the image ({shape[0]}-by-{shape[1]}) is smaller than a patch ({side}-by-{side})"
        )


def _positions(length: int, side: int, stride: int) -> int:
    regular = (length - side) // stride + 1
    return regular + (1 if (length - side) % stride else 0)


def _count(shape: Tuple[int, ...], side: int, stride: int) -> int:
    return _positions(shape[0], side, stride) * _positions(shape[1], side, stride)
