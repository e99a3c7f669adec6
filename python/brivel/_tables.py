# SPDX-License-Identifier: BSD-3-Clause
"""Direction tables: scans of a square patch along evenly spaced orientations."""

from __future__ import annotations

import math
import warnings
from typing import SupportsIndex

import numpy as np
import numpy.typing as npt

from . import _arguments as arguments


def _round_half_away(x):
    """Rounds to the nearest integer, halves away from zero (C's round, not NumPy's)."""
    whole = np.trunc(x)
    fraction = x - whole  # exact for doubles
    return whole + np.where(np.abs(fraction) >= 0.5, np.sign(x), 0.0)


def direction_table(n: SupportsIndex, count: SupportsIndex) -> npt.NDArray[np.int64]:
    """Direction table of scans of an n-by-n patch along `count` orientations.

    Direction ``d`` reads the patch along parallel digital lines at the angle
    ``d * 180 / count`` degrees from the horizontal (measured towards increasing row
    numbers): line by line, and along each line in the direction of the angle. Direction 0
    reads the patch row by row (the identity); at 90 degrees it reads column by column.

    Parameters
    ----------
    n : int
        Side of the square patch (at least 1).
    count : int
        Number of directions (at least 1).

    Returns
    -------
    numpy.ndarray
        ``(count, n * n)`` int64 array; every row is a permutation of ``0 .. n*n - 1``,
        indices of the patch's pixels in row-major order.

    Raises
    ------
    ValueError
        When `n` or `count` is not a positive integer.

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
    """
    side = arguments.positive_int(n, "n")
    order = column_major_scans(side, arguments.positive_int(count, "count"))
    distinct = len(np.unique(order, axis=0))
    if distinct < len(order):
        warnings.warn(f"direction_table({side}, {len(order)}) holds {distinct} distinct scans: "
                      f"on {side}-by-{side} patches some angles give the same scan",
                      stacklevel=2)
    # Column-major number p is pixel (p % n, p // n); its row-major index is r * n + c.
    return (order % side) * side + order // side


def column_major_scans(n: int, count: int) -> npt.NDArray[np.int64]:
    """The same scans as 0-based column-major pixel numbers (the toolbox's table, less 1)."""
    # Pixel (r, c), counted from 1, at x = c, y = r; candidates sorted by line, then position
    # along the line, then the column-major pixel number, exactly as the toolbox function does.
    rows, cols = np.meshgrid(np.arange(1, n + 1), np.arange(1, n + 1), indexing="ij")
    x = cols.flatten(order="F").astype(np.float64)
    y = rows.flatten(order="F").astype(np.float64)
    column_major_number = np.arange(n * n)
    table = np.empty((count, n * n), dtype=np.int64)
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


