# SPDX-License-Identifier: BSD-3-Clause
"""The three calls: pick every patch's direction, and the transforms along it."""

from __future__ import annotations

import math
from typing import Any, Optional, SupportsFloat, SupportsIndex, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core

# What the transforms return: float64 for real data, complex128 for complex data.
Coefficients = npt.NDArray[Union[np.float64, np.complex128]]


def pick_dir(
    patches: ArrayLike,
    table: ArrayLike,
    k: SupportsFloat,
    level: Optional[SupportsFloat] = None,
    *,
    rate_weight: SupportsFloat = 0.0,
    direction_bits: Optional[ArrayLike] = None,
    return_scores: bool = False,
    threads: Optional[SupportsIndex] = None,
) -> Any:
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
    rate_weight : float, optional
        lambda >= 0, finite: with `direction_bits`, every patch takes the direction of the
        highest ``score - rate_weight * direction_bits[d]`` (distortion + lambda x rate at
        its smallest: the distortion of keeping k coefficients is the patch's energy less
        the score), the comparison starting from direction 0 at score 0 as the plain rule
        does. Default 0: the plain rule.
    direction_bits : array_like, optional
        ``(D,)`` finite values >= 0, what coding each direction costs in bits (for instance
        ``-log2`` of its share of the patches).
    return_scores : bool, optional
        Also return the ``(N, D)`` scores that were compared (before any rate weight); a
        patch with a NaN coefficient scores NaN.
    threads : int or None, optional
        Threads for this call at most: a positive integer (more than 256 means 256); ``None``
        (default) follows ``BRIVEL_NUM_THREADS``.

    Returns
    -------
    numpy.ndarray or tuple
        ``(N,)`` int64 directions, each from 0 to ``D - 1``; with ``return_scores``, the
        tuple ``(directions, scores)``. The same bits as the module
        ``Brivel_Pick_Dir_Rated`` (its directions less one).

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
    values = arguments.as_patches(patches, "patches")
    if np.iscomplexobj(values):
        values = np.ascontiguousarray(values.real)
    core_table = arguments.core_table(table, values.shape[1])
    weight = arguments.finite_non_negative(rate_weight, "rate_weight")
    if weight > 0 and direction_bits is None:
        raise ValueError("a rate_weight above 0 needs direction_bits")
    bits = None
    if direction_bits is not None:
        bits = arguments.direction_bits(direction_bits, core_table.shape[0])
    if bits is None and not return_scores:
        return _core.pick_dir(
            values,
            core_table,
            arguments.count(k, "k"),
            arguments.level(level),
            threads=arguments.threads(threads),
        )
    directions, scores = _core.pick_dir_rated(
        values, core_table, arguments.count(k, "k"), arguments.level(level), weight, bits=bits,
        scores=bool(return_scores), threads=arguments.threads(threads))
    return (directions, scores) if return_scores else directions


def forward(
    patches: ArrayLike,
    directions: ArrayLike,
    table: ArrayLike,
    level: Optional[SupportsFloat] = None,
    *,
    threads: Optional[SupportsIndex] = None,
    out: Optional[npt.NDArray[Union[np.float64, np.complex128]]] = None,
) -> Coefficients:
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
    level: Optional[SupportsFloat] = None,
    *,
    threads: Optional[SupportsIndex] = None,
    out: Optional[npt.NDArray[Union[np.float64, np.complex128]]] = None,
) -> Coefficients:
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
    values = arguments.as_patches(data, data_name)
    n_patches, m = values.shape
    core_table = arguments.core_table(table, m)
    geometry = arguments.directions(directions, n_patches, core_table.shape[0])
    arguments.check_out(out, values.shape, values.dtype, (data, values, geometry, core_table))
    return call(
        values, geometry, core_table, arguments.level(level), threads=arguments.threads(threads),
        out=out
    )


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
