# SPDX-License-Identifier: BSD-3-Clause
"""Keeping the largest coefficients, of every patch or of all, thresholding them, and
shrinking them by a guide's Wiener gains."""

from __future__ import annotations

import math
import numbers
from typing import Any, Optional, SupportsFloat, SupportsIndex, Union

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core

_RULES = {name: _core.RULE_CODES[name] for name in ("k", "budget", "hard", "soft", "wiener")}


def keep(
    coefficients: ArrayLike,
    k: Optional[Union[SupportsIndex, float]] = None,
    *,
    budget: Optional[Union[SupportsIndex, float]] = None,
    hard: Optional[SupportsFloat] = None,
    soft: Optional[SupportsFloat] = None,
    wiener: Optional[SupportsFloat] = None,
    guide: Optional[ArrayLike] = None,
    exempt: SupportsIndex = 0,
    threads: Optional[SupportsIndex] = None,
    out: Optional[npt.NDArray[Union[np.float64, np.complex128]]] = None,
) -> npt.NDArray[Union[np.float64, np.complex128]]:
    """Keep the largest coefficients of every patch or of all of them, or threshold them.

    Give exactly one rule: ``k`` (the k largest of every row), ``budget`` (the largest of the
    whole array), ``hard`` (keep every coefficient larger than it), ``soft`` (shrink every
    coefficient larger than it by it towards 0, drop the rest) or ``wiener`` (the noise
    sigma: scale every coefficient by the gain ``g**2 / (g**2 + sigma**2)`` of the `guide`'s
    coefficient g at its place).

    Parameters
    ----------
    coefficients : array_like
        ``(N, M)`` coefficients, one patch per row (as :func:`forward` returns them); real or
        complex.
    k, budget : int or math.inf, optional
        How many to keep, of every row or overall; ``math.inf`` keeps all, 0 none.
    hard, soft : float, optional
        The threshold t, not negative: hard keeps ``|c| > t``; soft gives ``c - t*sign(c)``
        there (complex ``c`` scaled by ``(|c| - t) / |c|``) and 0 elsewhere.
    wiener : float, optional
        The noise sigma s, not negative; with `guide`. The gain is computed as
        ``1 / (1 + (s / |g|)**2)`` (no square overflows): 1 for s = 0, 0 where g = 0 < s.
    guide : array_like, optional
        ``(N, M)`` real coefficients of a guide (a first estimate) at the same places: the same
        patches and directions, :func:`forward` of the guide's patches; no NaN. A gain of 0
        drops a coefficient, an infinite one too.
    exempt : int, optional
        The first ``exempt`` coefficients of every row (the coarsest approximations, say)
        are kept as they are and count toward no rule. Default 0.
    threads : int or None, optional
        Threads for this call at most, as for :func:`pick_dir`.
    out : numpy.ndarray, optional
        Where to write the result, as for :func:`forward`.

    Returns
    -------
    numpy.ndarray
        ``(N, M)``, float64 (complex128 for complex coefficients): kept coefficients as they
        are (soft: shrunk), the others 0.

    Raises
    ------
    ValueError
        For no rule or several, a negative or NaN count or threshold, a wrong shape.
    TypeError
        For arguments that cannot be read as numbers.

    See Also
    --------
    forward, backward, approximate, denoise

    Notes
    -----
    The size of a coefficient is ``|c|`` (``sqrt(re**2 + im**2)`` for complex ones), compared
    without overflow or underflow at any size. Among coefficients of equal size the earlier one is kept first (for
    ``budget``: earlier rows first), so exactly k (or budget) are kept whenever there are that
    many. A NaN coefficient is always kept as it is and counts toward no rule. The results
    equal those of the Octave module ``Brivel_Keep`` bit for bit.

    Examples
    --------
    >>> import brivel
    >>> brivel.keep([[3.0, -4.0, 0.5, 1.0]], k=2)
    array([[ 3., -4.,  0.,  0.]])
    >>> brivel.keep([[3.0, -4.0, 0.5, 1.0]], soft=1.0)
    array([[ 2., -3.,  0.,  0.]])
    >>> brivel.keep([[3.0, -4.0, 0.5, 1.0]], wiener=1.0, guide=[[3.0, 0.0, 1.0, 1.0]])
    array([[2.7 , 0.  , 0.25, 0.5 ]])
    """
    given = {name: value for name, value in
             (("k", k), ("budget", budget), ("hard", hard), ("soft", soft), ("wiener", wiener))
             if value is not None}
    if len(given) != 1:
        raise ValueError(
            f"give exactly one of k, budget, hard, soft and wiener; got {sorted(given) or 'none'}")
    if (guide is None) != ("wiener" not in given):
        raise ValueError("give guide with wiener, and only with it")
    (name, value), = given.items()
    if name in ("k", "budget"):
        number = _count(value, name)
    else:
        number = arguments.non_negative(value, name)
    values = arguments.as_patches(coefficients, "coefficients")
    arguments.check_out(out, values.shape, values.dtype, (coefficients, values))
    exempt_count = arguments.non_negative_int(exempt, "exempt")
    guides = None
    if guide is not None:
        guides = arguments.as_patches(guide, "guide")
        if np.iscomplexobj(guides) or guides.shape != values.shape:
            raise ValueError(f"guide must be real coefficients of shape {values.shape}; got "
                             f"{guides.dtype} of shape {guides.shape}")
        bad = np.flatnonzero(np.isnan(guides))
        if bad.size:
            row, column = divmod(int(bad[0]), guides.shape[1])
            raise ValueError(f"guide[{row}, {column}] is NaN; a guide must hold numbers")
    return _core.keep(values, _RULES[name], number, float(exempt_count),
                      threads=arguments.threads(threads), out=out, guide=guides)


def _count(value: Any, name: str) -> float:
    if isinstance(value, numbers.Real) and not isinstance(value, numbers.Integral):
        if value == math.inf:
            return math.inf
        raise ValueError(f"{name} must be a non-negative integer or math.inf; got {value!r}")
    return float(arguments.non_negative_int(value, name))  # at most 2^63: exact as a float
