# SPDX-License-Identifier: BSD-3-Clause
"""Approximation from few coefficients of the direction-adaptive Haar transform, as one call."""

from __future__ import annotations

import typing
from typing import Any, Optional, SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from ._keep import keep
from ._patches import _positions, patches, unpatch
from ._pictures import (_channels, _guide_channels, _check_colour, _check_fits, _colour_option,
                        _from_colour_space, _given_shape, _level_record, _picture, _stack,
                        _table, _to_colour_space, _version)
from ._quality import _peak_of, psnr
from ._tables import table_digest
from ._transforms import backward, forward, pick_dir


class Approximation(typing.NamedTuple):
    """What :func:`approximate` gives: the picture from the kept coefficients, along the
    picked directions and with plain Haar, how close each comes, and how it was made."""

    picture: npt.NDArray[np.float64]
    """The picture rebuilt from the kept coefficients of the direction-adaptive transform."""
    directions: npt.NDArray[np.int64]
    """The direction of every patch, 0-based, in :func:`patches`' order (per channel for
    colour pictures: ``(C, N)``)."""
    plain: npt.NDArray[np.float64]
    """The same with every patch read in row order (plain Haar, direction 0)."""
    psnr: float
    """PSNR of `picture` against the picture, in dB."""
    plain_psnr: float
    """PSNR of `plain` against the picture, in dB."""
    peak: float
    """The peak of both PSNRs."""
    parameters: dict
    """Every setting the pictures depend on, with the keys and values the Octave and MATLAB
    record has (``n``, ``k``, ``budget``, ``pick_k``, ``directions``, ``custom_table``,
    ``table_digest`` (:func:`table_digest` of the table used), ``level`` (inf: full),
    ``rate_weight``, ``direction_bits``, ``colour`` ("none" or "opponent"), ``guided``,
    ``version``); a setting not given is None there, ``[]`` in Octave and MATLAB."""

    @property
    def image(self) -> npt.NDArray[np.float64]:
        """The same as `picture` (the name of earlier versions)."""
        return self.picture


def approximate(
    image: ArrayLike,
    n: Any,
    k: Optional[SupportsIndex] = None,
    *,
    budget: Optional[SupportsIndex] = None,
    directions: SupportsIndex = 8,
    table: Optional[ArrayLike] = None,
    pick_k: Optional[SupportsIndex] = None,
    level: Optional[SupportsFloat] = None,
    rate_weight: SupportsFloat = 0.0,
    direction_bits: Optional[ArrayLike] = None,
    colour: Optional[str] = None,
    peak: Optional[SupportsFloat] = None,
    guide: Optional[ArrayLike] = None,
    threads: Optional[SupportsIndex] = None,
) -> Approximation:
    """Rebuild a picture from few coefficients of its direction-adaptive Haar transform.

    The picture is cut into non-overlapping n-by-n (or h-by-w) patches (a last row and column aligned to
    the far edges, see :func:`patches`); every patch's direction is picked by
    :func:`pick_dir`, its coefficients along it kept (``k`` a patch, or the ``budget`` largest
    of the whole picture) and transformed back, and the patches pasted back. The same is
    done with plain Haar (every patch read in row order) for comparison.

    Parameters
    ----------
    image : array_like
        ``(H, W)`` gray or ``(H, W, C)`` colour picture (each channel on its own), at least
        a patch in size, every value finite and at most ``sqrt(max double) / (2 sqrt(h w))``
        in size (about 8.4e152 for 8-by-8 patches; sqrt(3) times less in opponent colours),
        so that the squares the directions are scored by do not overflow.
    n : int or (int, int)
        Side of a square patch, or ``(h, w)``.
    k : int, optional
        Coefficients kept a patch; also the count :func:`pick_dir` scores with, unless
        `pick_k` is given.
    budget : int, optional
        Instead of `k`: the coefficients kept in all (per channel); directions are then
        picked with ``k = max(1, budget // patches)``.
    directions : int, optional
        Directions of :func:`direction_table` tried (default 8).
    table : array_like, optional
        A ``(D, h * w)`` direction table of your own instead (row 0 is the plain scan).
    pick_k : int, optional
        The count :func:`pick_dir` scores with, when it should differ from `k`.
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    rate_weight, direction_bits : optional
        A rate-aware choice of directions (see :func:`pick_dir`); bits are required with a
        weight above 0.
    colour : {None, "none", "opponent"}, optional
        ``"opponent"``: an RGB picture is approximated in orthonormal opponent colours
        (:func:`to_opponent`) and turned back.
    peak : float, optional
        The peak of the PSNRs (see :func:`psnr`).
    guide : array_like, optional
        A picture of the image's shape whose patches the directions are picked on (a first
        estimate, say).
    threads : int or None, optional
        Threads for the calls at most, as for :func:`pick_dir`.

    Returns
    -------
    Approximation
        ``picture``, ``directions``, ``plain``, ``psnr``, ``plain_psnr``, ``peak`` and
        ``parameters``.

    Raises
    ------
    ValueError
        For no count or both, a picture smaller than a patch, holding NaN or infinities or
        values too large, a table of the wrong size, an unknown colour option.
    TypeError
        For a complex picture, a count that is not an integer.

    See Also
    --------
    denoise, keep, pick_dir, coded_rate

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
    colour = _colour_option(colour)
    picture = _picture(image)
    shape = arguments.patch_shape(n, "n")
    if (k is None) == (budget is None):
        raise ValueError("give exactly one of k and budget")
    per_patch = arguments.non_negative_int(k, "k") if k is not None else None
    overall = arguments.non_negative_int(budget, "budget") if budget is not None else None
    chosen_k = None if pick_k is None else arguments.non_negative_int(pick_k, "pick_k")
    weight = arguments.finite_non_negative(rate_weight, "rate_weight")
    if weight > 0 and direction_bits is None:
        raise ValueError("a rate_weight above 0 needs direction_bits")
    _check_colour(colour, picture)
    _check_fits(picture, shape, colour=colour)
    scan_table = _table(table, shape, directions)
    bits = (None if direction_bits is None
            else arguments.direction_bits(direction_bits, len(scan_table)))
    work = _to_colour_space(picture, colour)
    guide_channels = _guide_channels(guide, picture, shape, colour)
    results, plains, picked = [], [], []
    for c, channel in enumerate(_channels(work)):
        P = patches(channel, shape)
        picked_on = patches(guide_channels[c], shape) if guide_channels else P
        scored = chosen_k if chosen_k is not None else (
            per_patch if per_patch is not None else max(1, (overall or 0) // len(P)))
        if weight > 0:
            d = pick_dir(picked_on, scan_table, scored, level, rate_weight=weight,
                         direction_bits=bits, threads=threads)
        else:
            d = pick_dir(picked_on, scan_table, scored, level, threads=threads)
        identity = np.zeros(len(P), dtype=np.int64)
        rebuilt = []
        for chosen in (d, identity):
            C = forward(P, chosen, scan_table, level, threads=threads)
            if per_patch is not None:
                kept = keep(C, per_patch, threads=threads)
            else:
                kept = _keep_in_picture_order(C, channel.shape, shape, overall, threads)
            back = backward(kept, chosen, scan_table, level, threads=threads)
            rebuilt.append(unpatch(back, shape, channel.shape))
        results.append(rebuilt[0])
        plains.append(rebuilt[1])
        picked.append(d)
    out = _from_colour_space(_stack(results, work), colour)
    plain = _from_colour_space(_stack(plains, work), colour)
    level_of_peak = _peak_of(picture, peak)
    parameters = {"n": _given_shape(n, shape), "k": per_patch, "budget": overall,
                  "pick_k": chosen_k, "directions": len(scan_table),
                  "custom_table": table is not None,
                  "table_digest": table_digest(scan_table, shape), "level": _level_record(level),
                  "rate_weight": weight, "direction_bits": None if bits is None else bits.tolist(),
                  "colour": colour or "none", "guided": guide is not None,
                  "version": _version()}
    return Approximation(out, np.stack(picked) if picture.ndim == 3 else picked[0], plain,
                         psnr(picture, out, level_of_peak), psnr(picture, plain, level_of_peak),
                         level_of_peak, parameters)


def _keep_in_picture_order(C, shape, patch, budget, threads):
    """The budget's largest of C, ties going to the patch whose left edge comes first, then
    its top edge (the modules' patch order, column of positions by column), as they go in
    Octave and MATLAB; C's rows come row of positions by row."""
    rows, cols = (_positions(length, side, side) for length, side in zip(shape, patch))
    by_columns = np.ascontiguousarray(C.reshape(rows, cols, -1).transpose(1, 0, 2))
    kept = keep(by_columns.reshape(rows * cols, -1), budget=budget, threads=threads)
    return np.ascontiguousarray(kept.reshape(cols, rows, -1).transpose(1, 0, 2)).reshape(C.shape)
