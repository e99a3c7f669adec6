# SPDX-License-Identifier: BSD-3-Clause
"""What quantised coefficients would cost coded: the bits of a zeroth-order model a
coefficient position, and of the directions."""

from __future__ import annotations

import math
import typing
from typing import Optional, SupportsFloat, SupportsIndex

import numpy as np
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core


class CodedRate(typing.NamedTuple):
    """What :func:`coded_rate` gives, in bits."""

    coefficients: float
    directions: float
    total: float


def coded_rate(coefficients: ArrayLike, step: SupportsFloat,
               directions: Optional[ArrayLike] = None, *,
               threads: Optional[SupportsIndex] = None) -> CodedRate:
    """The bits quantised coefficients (and directions) would cost coded.

    Every coefficient c becomes round(c / step) (halves away from zero); every coefficient
    position (column of the ``(N, M)`` array) has its own zeroth-order model, costing
    ``sum(count * log2(N / count))`` over its symbols; the directions, when given, a model of
    their own. Divide by the pixels for bits a pixel. The same bits as the module
    ``Brivel_Coded_Rate`` (on the same coefficients: patches cut by the Octave helper come
    column of positions by column, but the sum over positions and symbols does not depend on
    the patches' order).

    Examples
    --------
    >>> import brivel
    >>> brivel.coded_rate([[5, 0], [5, 0], [5, 1], [5, 1]], 1, [0, 1, 2, 3])
    CodedRate(coefficients=4.0, directions=8.0, total=12.0)
    """
    values = arguments.as_values(coefficients, "coefficients")
    if np.iscomplexobj(values) or values.ndim != 2:
        raise ValueError("coefficients must be a real (N, M) array")
    quantiser = arguments.real_number(step, "step")
    if not (math.isfinite(quantiser) and quantiser > 0):
        raise ValueError(f"step must be a finite number > 0; got {quantiser}")
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size:
        where = [int(i) for i in np.unravel_index(bad[0], values.shape)]
        raise ValueError(f"coefficients must be finite; coefficients{where} is {values[tuple(where)]}")
    if values.size:
        at = [int(i) for i in np.unravel_index(np.argmax(np.abs(values)), values.shape)]
        largest = float(values[tuple(at)])
        with np.errstate(over="ignore"):
            quotient = np.float64(largest) / np.float64(quantiser)
        if not np.isfinite(quotient):
            raise ValueError(
                f"step {quantiser:.4g} codes coefficients up to "
                f"{quantiser * np.finfo(np.float64).max:.4g} in size; "
                f"coefficients{at} is {largest:.4g}")
    labels = None
    if directions is not None:
        labels = arguments.as_values(directions, "directions")
        if np.iscomplexobj(labels) or labels.ndim != 1 or labels.shape[0] != values.shape[0]:
            raise ValueError(f"directions must be {values.shape[0]} real values, one a patch; got "
                             f"{labels.dtype} of shape {labels.shape}")
        bad = np.flatnonzero(np.isnan(labels))
        if bad.size:
            raise ValueError(f"directions[{int(bad[0])}] is NaN")
        labels = np.ascontiguousarray(labels)
    bits, direction_bits = _core.coded_rate(np.ascontiguousarray(values), quantiser, labels,
                                            threads=arguments.threads(threads))
    return CodedRate(bits, direction_bits, bits + direction_bits)
