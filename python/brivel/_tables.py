# SPDX-License-Identifier: BSD-3-Clause
"""Direction tables: scans of a patch along evenly spaced orientations."""

from __future__ import annotations

import functools
import math
import warnings
from typing import Any, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments


def _round_half_away(x):
    """Rounds to the nearest integer, halves away from zero (C's round, not NumPy's)."""
    whole = np.trunc(x)
    fraction = x - whole  # exact for doubles
    return whole + np.where(np.abs(fraction) >= 0.5, np.sign(x), 0.0)


def direction_table(n: Any, count: SupportsIndex) -> npt.NDArray[np.int64]:
    """Direction table of scans of an n-by-n (or h-by-w) patch along `count` orientations.

    Direction ``d`` reads the patch along parallel digital lines at the angle
    ``d * 180 / count`` degrees from the horizontal (measured towards increasing row
    numbers): line by line, and along each line in the direction of the angle. Direction 0
    reads the patch row by row (the identity); at 90 degrees it reads column by column.

    Parameters
    ----------
    n : int or (int, int)
        Side of the square patch (at least 1), or ``(h, w)``: its rows and columns.
    count : int
        Number of directions (at least 1).

    Returns
    -------
    numpy.ndarray
        ``(count, h * w)`` int64 array; every row is a permutation of ``0 .. h*w - 1``,
        indices of the patch's pixels in row-major order.

    Raises
    ------
    ValueError
        When `n` or `count` is not a positive integer (or `n` two of them).

    See Also
    --------
    pick_dir, forward, patches

    Notes
    -----
    The scans are those of the toolbox's ``brivel_direction_table`` for Octave and MATLAB,
    whose pixel numbers count column by column from 1: the same pixel sequences.

    Examples
    --------
    >>> import brivel
    >>> brivel.direction_table(3, 4)[1]   # 45 degrees, from the top-right corner
    array([2, 1, 5, 0, 4, 8, 3, 7, 6])
    >>> brivel.direction_table((2, 3), 2)[1]   # 90 degrees: column by column
    array([0, 3, 1, 4, 2, 5])
    """
    shape = arguments.patch_shape(n, "n")
    order, distinct = _scans(tuple(shape), arguments.positive_int(count, "count"))
    if distinct < len(order):
        given = shape[0] if shape[0] == shape[1] and not isinstance(n, (tuple, list)) else shape
        warnings.warn(f"direction_table({given}, {len(order)}) holds {distinct} distinct "
                      f"scans: on {arguments.shape_text(shape)} patches some angles give the "
                      "same scan", stacklevel=2)
    return row_major_indices(order, shape)


@functools.lru_cache(maxsize=64)
def _scans(shape: Tuple[int, int], count: int) -> Tuple[npt.NDArray[np.int64], int]:
    """column_major_scans(shape, count), read-only, and how many of them are distinct:
    kept, since every call of denoise or approximate asks for its table again."""
    order = column_major_scans(shape, count)
    order.flags.writeable = False
    return order, len(np.unique(order, axis=0))


def row_major_indices(order: npt.NDArray[np.int64], shape: Tuple[int, int]):
    """Column-major pixel numbers of h-by-w patches as row-major indices, and back again
    with ``shape`` reversed: number p is pixel (p % h, p // h), row-major r * w + c."""
    h, w = shape
    return (order % h) * w + order // h


def column_major_scans(shape: Any, count: int) -> npt.NDArray[np.int64]:
    """The same scans as 0-based column-major pixel numbers (the toolbox's table, less 1)."""
    h, w = (shape, shape) if isinstance(shape, int) else shape
    # Pixel (r, c), counted from 1, at x = c, y = r; candidates sorted by line, then position
    # along the line, then the column-major pixel number, exactly as the toolbox function does.
    rows, cols = np.meshgrid(np.arange(1, h + 1), np.arange(1, w + 1), indexing="ij")
    x = cols.flatten(order="F").astype(np.float64)
    y = rows.flatten(order="F").astype(np.float64)
    column_major_number = np.arange(h * w)
    table = np.empty((count, h * w), dtype=np.int64)
    for d in range(count):
        theta = d * math.pi / count
        cos_t, sin_t = math.cos(theta), math.sin(theta)
        along = x * cos_t + y * sin_t
        across = -x * sin_t + y * cos_t
        if theta >= math.pi / 2:
            across = -across  # so that 90 degrees takes the columns left to right
        line = _round_half_away(across / max(abs(cos_t), abs(sin_t)))
        table[d] = np.lexsort((column_major_number, _round_half_away(along * 1e6), line))
    return table




def table_digest(table: ArrayLike, n: Any) -> str:
    """A short digest of a direction table, the same in every host.

    Sixteen hexadecimal digits from the table in the modules' form (``M``-by-``D``, one-based
    column-major pixel numbers, a direction a column): its size, then its entries column by
    column, through two polynomial hashes modulo primes below 2**31, in exact arithmetic.
    Octave's and MATLAB's ``brivel_table_digest`` gives the same digits for the same
    directions. The records of :func:`approximate` and :func:`denoise` carry the digest of
    their table.

    Parameters
    ----------
    table : array_like
        ``(D, h * w)`` 0-based row-major pixel indices, as :func:`direction_table` makes.
    n : int or (int, int)
        The patch size, ``n`` or ``(h, w)``.

    Examples
    --------
    >>> import brivel
    >>> table = brivel.direction_table(8, 8)
    >>> digest = brivel.table_digest(table, 8)
    >>> len(digest), digest == brivel.table_digest(table[::-1], 8)
    (16, False)
    """
    shape = arguments.patch_shape(n, "n")
    indices = arguments.as_integers(table, "table")
    if indices.ndim != 2 or indices.shape[1] != shape[0] * shape[1]:
        raise ValueError(f"table must be (D, {shape[0] * shape[1]}); got shape {indices.shape}")
    numbers = row_major_indices(indices.astype(np.int64), shape[::-1]) + 1
    first = second = 0
    for value in [numbers.shape[1], numbers.shape[0], *numbers.ravel().tolist()]:
        first = (first * 65599 + value) % 2147483647
        second = (second * 31337 + value) % 2147483629
    return f"{first:08x}{second:08x}"


def direction_angles(count: SupportsIndex) -> npt.NDArray[np.float64]:
    """The angle of every direction of ``direction_table(n, count)``, in degrees from the
    horizontal towards increasing row numbers: ``d * 180 / count``."""
    total = arguments.positive_int(count, "count")
    return np.arange(total, dtype=np.float64) * 180.0 / total
