# SPDX-License-Identifier: BSD-3-Clause
"""Direction-adaptive Haar transforms of image patches.

Every patch is read along one of a few directions (a *direction table* lists, for each
direction, the order in which the patch's pixels are read) and the sequence is transformed
with the orthonormal multi-level Haar transform. :func:`pick_dir` picks, for every patch, the
direction whose transform packs the most energy into its ``k`` largest coefficients;
:func:`forward` transforms every patch along its direction and :func:`backward` inverts it.

Conventions
-----------
- A patch is a row: ``patches`` is an ``(N, M)`` array, one patch of ``M`` pixels per row,
  its pixels in row-major order (as :func:`patches` cuts them from an image).
- A direction table is a ``(D, M)`` integer array; row ``d`` lists the 0-based pixel indices
  of the flattened patch in the order direction ``d`` reads them.
- Directions are ``N`` integers from 0 to ``D - 1``, one per patch.
- ``level`` is the number of Haar passes: ``None`` for the full decomposition, 0 or less for
  none; levels beyond the full one run the full one.

The work runs in compiled code without the GIL, on the threads that ``BRIVEL_NUM_THREADS``
asks for (a positive integer; otherwise every CPU the process may use, and a setting that is
not a positive integer gives one ``RuntimeWarning``), or on as many as a call's ``threads=``
keyword says. The worker threads are shared: calls from several Python threads at once divide
them between them. A forked child (``os.fork``, ``multiprocessing``) starts workers of its own.
Results do not depend on the thread count or on other calls, and equal those of the Octave
and MATLAB modules bit for bit.
"""

from __future__ import annotations

import math
import numbers
import operator
from importlib.metadata import PackageNotFoundError, version
from typing import Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core

try:
    __version__ = version("brivel")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

__all__ = [
    "direction_table",
    "patches",
    "unpatch",
    "pick_dir",
    "forward",
    "backward",
    "__version__",
]

# The compiled calls take counts as C ints; larger ones mean the same as the largest.
_INT_MIN = -(2**31)
_INT_MAX = 2**31 - 1
# No call uses more threads than the core does.
_MAX_THREADS = 256


def _round_half_away(x):
    """Rounds to the nearest integer, halves away from zero (C's round, not NumPy's)."""
    whole = np.trunc(x)
    fraction = x - whole  # exact for doubles
    return whole + np.where(np.abs(fraction) >= 0.5, np.sign(x), 0.0)


def direction_table(n: int, count: int) -> np.ndarray:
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
    n = _positive_int(n, "n")
    count = _positive_int(count, "count")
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
        order = np.lexsort((column_major_number, _round_half_away(along * 1e6), line))
        # Column-major number p is pixel (p % n, p // n); its row-major index is r * n + c.
        table[d] = (order % n) * n + order // n
    return table


def patches(image: ArrayLike, n: int) -> np.ndarray:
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
    array = _as_values(image, "image")
    n = _positive_int(n, "n")
    if array.ndim != 2:
        raise ValueError(f"image must be a 2-D array; got shape {array.shape}")
    rows, cols = array.shape[0] // n, array.shape[1] // n
    blocks = array[: rows * n, : cols * n].reshape(rows, n, cols, n)
    return np.ascontiguousarray(blocks.transpose(0, 2, 1, 3).reshape(rows * cols, n * n))


def unpatch(patch_rows: ArrayLike, n: int, shape: Tuple[int, int]) -> np.ndarray:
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
    array = _as_values(patch_rows, "patch_rows")
    n = _positive_int(n, "n")
    try:
        height, width = (operator.index(v) for v in shape)
    except (TypeError, ValueError):
        raise ValueError(f"shape must be two non-negative integers (H, W); got {shape!r}") from None
    if height < 0 or width < 0:
        raise ValueError(f"shape must be two non-negative integers (H, W); got {shape!r}")
    rows, cols = height // n, width // n
    if array.shape != (rows * cols, n * n):
        raise ValueError(
            f"patch_rows must have shape {(rows * cols, n * n)} for a {height}-by-{width} image "
            f"of {n}-by-{n} patches; got {array.shape}"
        )
    image = np.zeros((height, width), dtype=array.dtype)
    blocks = array.reshape(rows, cols, n, n).transpose(0, 2, 1, 3)
    image[: rows * n, : cols * n] = blocks.reshape(rows * n, cols * n)
    return image


def pick_dir(
    patches: ArrayLike,
    table: ArrayLike,
    k: float,
    level: Optional[float] = None,
    *,
    threads: Optional[int] = None,
) -> np.ndarray:
    """Pick, for every patch, the direction that packs the most energy into k coefficients.

    Every direction of `table` is tried on every patch: the patch is read in the direction's
    order, transformed, its coefficients squared, and scored by the sum of its `k` largest
    squares, summed largest first. The highest score wins; ties go to the lowest direction,
    and a NaN score never wins (a patch whose every score is NaN gets direction 0).

    Parameters
    ----------
    patches : array_like
        ``(N, M)`` patches, one per row. Complex patches are scored by their real part, as
        the modules do.
    table : array_like of int
        ``(D, M)`` direction table, ``D >= 1``; entries are pixel indices 0 .. M-1 (integer
        dtype, or floats with whole values).
    k : int
        Number of coefficients scored; ``k > M`` counts all M, ``k <= 0`` scores 0 (every
        patch gets direction 0).
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    threads : int or None, optional
        Threads for this call at most: a positive integer (more than 256 means 256); ``None``
        (default) follows ``BRIVEL_NUM_THREADS``.

    Returns
    -------
    numpy.ndarray
        ``(N,)`` int64 directions, each from 0 to ``D - 1``.

    Raises
    ------
    ValueError
        For a wrong shape or a table entry out of range (the message names the entry).
    TypeError
        For arguments that cannot be read as numbers.

    See Also
    --------
    forward, backward, direction_table

    Examples
    --------
    >>> import numpy as np, brivel
    >>> table = brivel.direction_table(8, 8)
    >>> P = brivel.patches(np.random.default_rng(1).random((64, 64)), 8)
    >>> d = brivel.pick_dir(P, table, k=8, level=3)
    >>> d.shape, d.dtype
    ((64,), dtype('int64'))
    """
    values = _as_patches(patches, "patches")
    if np.iscomplexobj(values):
        values = np.ascontiguousarray(values.real)
    core_table = _core_table(table, values.shape[1])
    return _core.pick_dir(
        values, core_table, _count(k, "k"), _level(level), _threads(threads)
    )


def forward(
    patches: ArrayLike,
    directions: ArrayLike,
    table: ArrayLike,
    level: Optional[float] = None,
    *,
    threads: Optional[int] = None,
    out: Optional[np.ndarray] = None,
) -> np.ndarray:
    """Haar coefficients of every patch read along its direction.

    Parameters
    ----------
    patches : array_like
        ``(N, M)`` patches, one per row; real or complex.
    directions : array_like of int
        ``(N,)`` directions, each from 0 to ``D - 1`` (as :func:`pick_dir` returns them).
    table : array_like of int
        ``(D, M)`` direction table of pixel indices 0 .. M-1.
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    threads : int or None, optional
        Threads for this call at most: a positive integer (more than 256 means 256); ``None``
        (default) follows ``BRIVEL_NUM_THREADS``.
    out : numpy.ndarray, optional
        Where to write the result: a writeable, C-ordered ``(N, M)`` array of the result's
        dtype that shares no memory with the inputs (a slice of rows of a larger array, say).
        It is returned.

    Returns
    -------
    numpy.ndarray
        ``(N, M)`` coefficients, float64 (complex128 for complex patches): row ``i`` is the
        transform of ``patches[i, table[directions[i]]]``, approximations first.

    Raises
    ------
    ValueError
        For a wrong shape, or a table entry or direction out of range.
    TypeError
        For arguments that cannot be read as numbers.

    See Also
    --------
    backward, pick_dir

    Examples
    --------
    >>> import numpy as np, brivel
    >>> table = brivel.direction_table(2, 1)
    >>> brivel.forward([[1.0, 1.0, 1.0, 1.0]], [0], table)
    array([[2., 0., 0., 0.]])
    """
    return _transform(_core.forward, patches, "patches", directions, table, level, threads, out)


def backward(
    coefficients: ArrayLike,
    directions: ArrayLike,
    table: ArrayLike,
    level: Optional[float] = None,
    *,
    threads: Optional[int] = None,
    out: Optional[np.ndarray] = None,
) -> np.ndarray:
    """Patches back from their direction-ordered Haar coefficients; inverts :func:`forward`.

    Parameters
    ----------
    coefficients : array_like
        ``(N, M)`` coefficients, one patch per row; real or complex.
    directions : array_like of int
        ``(N,)`` directions the coefficients were computed along, 0 to ``D - 1``.
    table : array_like of int
        ``(D, M)`` direction table of pixel indices 0 .. M-1.
    level : int or None, optional
        Haar levels the coefficients have; ``None`` (default) for the full decomposition.
    threads : int or None, optional
        Threads for this call at most: a positive integer (more than 256 means 256); ``None``
        (default) follows ``BRIVEL_NUM_THREADS``.
    out : numpy.ndarray, optional
        Where to write the result: a writeable, C-ordered ``(N, M)`` array of the result's
        dtype that shares no memory with the inputs (a slice of rows of a larger array, say).
        It is returned.

    Returns
    -------
    numpy.ndarray
        ``(N, M)`` patches, float64 (complex128 for complex coefficients).

    Raises
    ------
    ValueError
        For a wrong shape, or a table entry or direction out of range.
    TypeError
        For arguments that cannot be read as numbers.

    See Also
    --------
    forward, pick_dir

    Notes
    -----
    When a table row is not a permutation (it names some pixel twice and another never), a
    pixel the row does not name keeps the value that an earlier patch (in row order) left
    there, as the modules do; such calls run on one thread.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> table = brivel.direction_table(8, 8)
    >>> P = np.random.default_rng(2).random((10, 64))
    >>> d = brivel.pick_dir(P, table, k=8)
    >>> bool(np.allclose(brivel.backward(brivel.forward(P, d, table), d, table), P))
    True
    """
    return _transform(
        _core.backward, coefficients, "coefficients", directions, table, level, threads, out
    )


def _transform(call, data, data_name, directions, table, level, threads, out):
    values = _as_patches(data, data_name)
    n_patches, m = values.shape
    core_table = _core_table(table, m)
    geometry = _directions(directions, n_patches, core_table.shape[0])
    _check_out(out, values.shape, values.dtype, (data, values, geometry, core_table))
    return call(values, geometry, core_table, _level(level), _threads(threads), out)


def _check_out(out, shape, dtype, inputs):
    if out is None:
        return
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a NumPy array; got {type(out).__name__}")
    if out.shape != shape or out.dtype != dtype:
        raise ValueError(
            f"out must be a {dtype} array of shape {shape}; got {out.dtype} of shape {out.shape}"
        )
    if not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be C-ordered (C-contiguous) and writeable")
    if any(isinstance(a, np.ndarray) and np.may_share_memory(out, a) for a in inputs):
        raise ValueError("out must not share memory with an input")


# Argument conversion. Each helper names the argument in its messages.


def _asarray(value, name):
    try:
        return np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name} must be a rectangular array of numbers ({error})") from None


def _as_values(value, name):
    """value as a float64 or complex128 array, without a copy where it already is one."""
    array = _asarray(value, name)
    kind = array.dtype.kind
    if kind in "biuf":
        return array.astype(np.float64, copy=False)
    if kind == "c":
        return array.astype(np.complex128, copy=False)
    if kind == "O":
        for dtype in (np.float64, np.complex128):
            try:
                return array.astype(dtype)
            except (TypeError, ValueError):
                pass
    raise TypeError(f"{name} must hold numbers; got an array of {array.dtype}")


def _as_patches(value, name):
    array = _as_values(value, name)
    if array.ndim != 2:
        raise ValueError(
            f"{name} must be a 2-D array, one patch of M pixels per row; got shape {array.shape}"
        )
    return np.ascontiguousarray(array)


def _as_integers(value, name):
    """value as an integer array: integer dtypes as they are, other numbers only when whole."""
    raw = _asarray(value, name)
    if raw.dtype.kind in "iu":
        return raw
    array = _as_values(raw, name)
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must hold integers; got complex values")
    bad = np.flatnonzero(~np.isfinite(array) | (array != np.trunc(array)))
    if bad.size:
        where = tuple(int(i) for i in np.unravel_index(bad[0], array.shape))
        raise ValueError(f"{name} must hold integers; {name}{list(where)} is {array[where]!r}")
    return array.astype(np.int64)


def _core_table(table, m):
    """The (D, M) table of 0-based indices as the core's one-based float64 table."""
    indices = _as_integers(table, "table")
    if indices.ndim != 2:
        raise ValueError(
            f"table must be a 2-D array, one direction of M pixel indices per row; "
            f"got shape {indices.shape}"
        )
    if indices.shape[0] < 1:
        raise ValueError("table must hold at least one direction (row); it has none")
    if indices.shape[1] != m:
        raise ValueError(
            f"table rows list {indices.shape[1]} pixel indices, but the patches have {m} pixels"
        )
    bad = np.flatnonzero((indices < 0) | (indices >= m))
    if bad.size:
        d, j = divmod(int(bad[0]), m)
        raise ValueError(
            f"table[{d}, {j}] is {indices[d, j]}, not a pixel index from 0 to {m - 1}"
        )
    return np.ascontiguousarray(indices, dtype=np.float64) + 1.0


def _directions(directions, n_patches, n_directions):
    values = _as_integers(directions, "directions")
    if values.ndim != 1 or values.shape[0] != n_patches:
        raise ValueError(
            f"directions must be a 1-D array of one direction per patch ({n_patches}); "
            f"got shape {values.shape}"
        )
    bad = np.flatnonzero((values < 0) | (values >= n_directions))
    if bad.size:
        i = int(bad[0])
        raise ValueError(
            f"directions[{i}] is {values[i]}, not a direction from 0 to {n_directions - 1}"
        )
    return np.ascontiguousarray(values, dtype=np.float64)


def _count(value, name):
    """A count or level as the modules read it: truncated toward zero, saturating."""
    try:
        number = operator.index(value)
    except TypeError:
        if not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a number; got {value!r}") from None
        number = float(value)
        if math.isnan(number):
            raise ValueError(f"{name} must not be NaN")
        if math.isinf(number):
            return _INT_MAX if number > 0 else _INT_MIN
        number = int(number)  # truncates toward zero
    return min(max(number, _INT_MIN), _INT_MAX)


def _level(level):
    return _INT_MAX if level is None else _count(level, "level")


def _positive_int(value, name):
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{name} must be a positive integer; got {value!r}") from None
    if number < 1:
        raise ValueError(f"{name} must be a positive integer; got {number}")
    return number


def _threads(threads):
    """0 (the environment's setting) for None, else a positive count, at most _MAX_THREADS."""
    if threads is None:
        return 0
    return min(_positive_int(threads, "threads"), _MAX_THREADS)
