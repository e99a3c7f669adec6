# SPDX-License-Identifier: BSD-3-Clause
"""Cutting an image into square patches, one per row, and putting them back."""

from __future__ import annotations

import operator
from typing import Any, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments


def patches(image: ArrayLike, n: SupportsIndex) -> npt.NDArray[Any]:
    """Cut an image into non-overlapping n-by-n patches, one per row.

    Parameters
    ----------
    image : array_like
        2-D image, ``(H, W)``; real values become float64, complex ones complex128.
    n : int
        Side of a patch (at least 1). Rows and columns past the last whole patch are dropped.

    Returns
    -------
    numpy.ndarray
        ``(H // n * (W // n), n * n)`` array: patches row of patches by row of patches, left
        to right, each patch's pixels in row-major order.

    Raises
    ------
    ValueError
        When `image` is not 2-D or `n` is not a positive integer.
    TypeError
        When `image` cannot be read as numbers.

    See Also
    --------
    unpatch

    Examples
    --------
    >>> import numpy as np, brivel
    >>> brivel.patches(np.arange(16).reshape(4, 4), 2)[1]
    array([2., 3., 6., 7.])
    """
    array = arguments.as_values(image, "image")
    side = arguments.positive_int(n, "n")
    if array.ndim != 2:
        raise ValueError(f"image must be a 2-D array; got shape {array.shape}")
    rows, cols = array.shape[0] // side, array.shape[1] // side
    blocks = array[: rows * side, : cols * side].reshape(rows, side, cols, side)
    return np.ascontiguousarray(blocks.transpose(0, 2, 1, 3).reshape(rows * cols, side * side))


def unpatch(
    patch_rows: ArrayLike, n: SupportsIndex, shape: Tuple[SupportsIndex, SupportsIndex]
) -> npt.NDArray[Any]:
    """Put n-by-n patches (one per row) back into an image; the inverse of :func:`patches`.

    Parameters
    ----------
    patch_rows : array_like
        ``(H // n * (W // n), n * n)`` array, as :func:`patches` returns it.
    n : int
        Side of a patch.
    shape : tuple of int
        ``(H, W)``, the image's shape. Pixels past the last whole patch (when `H` or `W` is
        not a multiple of `n`) are zero.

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

    Examples
    --------
    >>> import numpy as np, brivel
    >>> image = np.random.default_rng(0).random((17, 24))
    >>> restored = brivel.unpatch(brivel.patches(image, 8), 8, image.shape)
    >>> bool(np.array_equal(restored[:16], image[:16]))
    True
    """
    array = arguments.as_values(patch_rows, "patch_rows")
    side = arguments.positive_int(n, "n")
    wrong = f"shape must be two non-negative integers (H, W); got {shape!r}"
    try:
        height, width = (operator.index(v) for v in shape)
    except (TypeError, ValueError):
        raise ValueError(wrong) from None
    if height < 0 or width < 0:
        raise ValueError(wrong)
    rows, cols = height // side, width // side
    if array.shape != (rows * cols, side * side):
        raise ValueError(
            f"patch_rows must have shape {(rows * cols, side * side)} for a {height}-by-{width} "
            f"image of {side}-by-{side} patches; got {array.shape}"
        )
    image = np.zeros((height, width), dtype=array.dtype)
    blocks = array.reshape(rows, cols, side, side).transpose(0, 2, 1, 3)
    image[: rows * side, : cols * side] = blocks.reshape(rows * side, cols * side)
    return image
