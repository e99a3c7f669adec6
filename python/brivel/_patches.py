# SPDX-License-Identifier: BSD-3-Clause
"""Cutting an image into patches, one per row, overlapping or not, and pasting them back by
averaging."""

from __future__ import annotations

import operator
import typing
from typing import Any, Optional, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core


def patches(
    image: ArrayLike,
    n: Union[SupportsIndex, Tuple[SupportsIndex, SupportsIndex]],
    step: Union[None, SupportsIndex, Tuple[SupportsIndex, SupportsIndex]] = None,
    *,
    return_grid: bool = False,
) -> Any:
    """Cut an image into n-by-n (or h-by-w) patches, one per row, overlapping or not.

    Along each axis patches start at 0, step, 2 step, ... while they fit; when the last of
    those ends short of the edge, one more patch ends at the edge. So every pixel is covered
    whatever the image's size, and :func:`unpatch` gives the image back exactly.

    Parameters
    ----------
    image : array_like
        2-D image, ``(H, W)``, at least a patch in size; real values become float64, complex
        ones complex128.
    n : int or (int, int)
        Side of a square patch (at least 1), or ``(h, w)``: rows and columns of a patch.
    step : int or (int, int), optional
        Distance between the starts of neighbouring patches, 1 to the patch's side, one for
        both axes or ``(down, across)``; ``None`` (default) is the patch's own size,
        non-overlapping patches. 1 takes every position (cycle spinning).
    return_grid : bool, optional
        Also return the :class:`Grid`: positions down and across, where each starts.

    Returns
    -------
    numpy.ndarray
        ``(rows * cols, h * w)`` array, ``rows`` and ``cols`` the positions down and across:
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
    >>> brivel.patches(np.arange(12).reshape(3, 4), (1, 4))   # one row of 4 a patch
    array([[ 0.,  1.,  2.,  3.],
           [ 4.,  5.,  6.,  7.],
           [ 8.,  9., 10., 11.]])
    """
    array = arguments.as_values(image, "image")
    shape, steps = _shape_and_steps(n, step)
    if array.ndim != 2:
        raise ValueError(f"image must be a 2-D array; got shape {array.shape}")
    _check_fits(array.shape, shape)
    out: npt.NDArray[Any]
    if np.iscomplexobj(array):
        out = np.empty((_count(array.shape, shape, steps), shape[0] * shape[1]),
                       dtype=np.complex128)
        grid = _core.PatchShape(*shape, *steps)
        out.real = _core.cut(np.ascontiguousarray(array.real), grid, threads=0)
        out.imag = _core.cut(np.ascontiguousarray(array.imag), grid, threads=0)
    else:
        out = _core.cut(np.ascontiguousarray(array), _core.PatchShape(*shape, *steps), threads=0)
    if return_grid:
        return out, patch_grid(array.shape, n, step)
    return out


def unpatch(
    patch_rows: ArrayLike,
    n: Union[SupportsIndex, Tuple[SupportsIndex, SupportsIndex]],
    shape: Tuple[SupportsIndex, SupportsIndex],
    step: Union[None, SupportsIndex, Tuple[SupportsIndex, SupportsIndex]] = None,
    *,
    weights: Optional[ArrayLike] = None,
) -> npt.NDArray[Any]:
    """Paste n-by-n (or h-by-w) patches, one per row, back into an image, averaging overlaps.

    The inverse of :func:`patches` with the same `n` and `step`: every pixel gets the mean of
    the patches that cover it, so patches cut from an image paste back to it exactly, and
    overlapping patches processed apart are averaged (cycle spinning).

    Parameters
    ----------
    patch_rows : array_like
        ``(rows * cols, h * w)`` array, as :func:`patches` returns it.
    n : int or (int, int)
        Side of a square patch, or ``(h, w)``.
    shape : tuple of int
        ``(H, W)``, the image's shape, at least a patch in size.
        step : int or (int, int), optional
        The step the patches were cut with; ``None`` (default) is the patch's size.
    weights : array_like, optional
        One positive finite weight a patch: every pixel the weighted mean of its patches,
        taken as ``m + (v - m) * (w / W)``, W the pixel's weights so far (w included).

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
    patch, steps = _shape_and_steps(n, step)
    wrong = f"shape must be two integers (H, W) of at least a patch; got {shape!r}"
    try:
        height, width = (operator.index(v) for v in shape)
    except (TypeError, ValueError):
        raise ValueError(wrong) from None
    _check_fits((height, width), patch)
    count = _count((height, width), patch, steps)
    values = patch[0] * patch[1]
    if array.shape != (count, values):
        every = (f"{steps[0]} pixels" if steps[0] == steps[1]
                 else f"{steps[0]} pixels down and {steps[1]} across")
        raise ValueError(
            f"patch_rows must have shape {(count, values)} for a {height}-by-{width} "
            f"image of {arguments.shape_text(patch)} patches every {every}; got {array.shape}"
        )
    weighing = None
    if weights is not None:
        weighing = arguments.as_values(weights, "weights")
        if np.iscomplexobj(weighing):
            raise ValueError("weights must be real numbers; got complex values")
        weighing = np.ascontiguousarray(weighing)
        if weighing.shape != (count,):
            raise ValueError(f"weights must be {count} values, one a patch; got shape "
                             f"{weighing.shape}")
        bad = np.flatnonzero(~(np.isfinite(weighing) & (weighing > 0)))
        if bad.size:
            raise ValueError(f"weights[{int(bad[0])}] is {weighing[bad[0]]}, not a positive "
                             "finite number")
    if np.iscomplexobj(array):
        image = np.empty((height, width), dtype=np.complex128)
        grid = _core.PatchShape(*patch, *steps)
        image.real = _core.paste(np.ascontiguousarray(array.real), grid, height, width,
                                 weights=weighing, threads=0)
        image.imag = _core.paste(np.ascontiguousarray(array.imag), grid, height, width,
                                 weights=weighing, threads=0)
        return image
    return _core.paste(np.ascontiguousarray(array), _core.PatchShape(*patch, *steps), height,
                       width, weights=weighing, threads=0)


def _shape_and_steps(n: Any, step: Any) -> Tuple[Tuple[int, int], Tuple[int, int]]:
    shape = arguments.patch_shape(n, "n")
    return shape, arguments.patch_steps(step, shape, "step")


def _check_fits(shape: Tuple[int, ...], patch: Tuple[int, int]) -> None:
    if shape[0] < patch[0] or shape[1] < patch[1]:
        raise ValueError(
            f"the image ({shape[0]}-by-{shape[1]}) is smaller than a patch "
            f"({arguments.shape_text(patch)})"
        )


def _positions(length: int, side: int, stride: int) -> int:
    regular = (length - side) // stride + 1
    return regular + (1 if (length - side) % stride else 0)


def _count(shape: Tuple[int, ...], patch: Tuple[int, int], steps: Tuple[int, int]) -> int:
    return _positions(shape[0], patch[0], steps[0]) * _positions(shape[1], patch[1], steps[1])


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
