# SPDX-License-Identifier: BSD-3-Clause
"""What every method of denoise gives and checks alike: its record, the clip range, the
sigmas."""

from __future__ import annotations

import typing
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _arguments as arguments


class Denoised(typing.NamedTuple):
    """What :func:`denoise` gives with ``return_details=True``."""

    picture: npt.NDArray[np.float64]
    """The denoised picture."""
    directions: Optional[npt.NDArray[np.int64]]
    """The patch method's: every patch's 0-based direction in :func:`patches`' order
    (``(C, N)`` for colour); None for a grouped method."""
    sigma: npt.NDArray[np.float64]
    """The noise level of every channel denoised (given or estimated)."""
    parameters: dict
    """Every setting the picture depends on, with the keys and values the Octave and MATLAB
    record has, so that a record of one host reruns the call in the other. A grouped
    method's: ``method``, ``stages``, ``hard`` and ``wiener`` (every field of the stage, as
    :func:`group_settings` gives them), ``colour`` ("none" or "opponent"), ``shared`` (the
    channels grouped on the luma), ``clip`` ((-inf, inf): none), ``sigma`` (every
    channel's), ``sigma_estimated``, ``version``. The patch method's: ``method``, ``n``,
    ``step``, ``directions``, ``custom_table``, ``table_digest`` (:func:`table_digest` of
    the table used), ``threshold`` (of the first stage of two; the second shrinks by
    Wiener's gains with the same sigma), ``rule``, ``k``, ``level`` (inf: full),
    ``exempt``, ``colour``, ``clip``, ``guided``, ``stages``, ``weighted``, ``candidates``,
    ``first_stage``, ``choice``, ``sigma``, ``sigma_estimated``, ``version``."""


def _clip_range(clip: Any) -> Optional[Tuple[float, float]]:
    if clip is None:
        return None
    try:
        low, high = clip
    except (TypeError, ValueError):
        raise ValueError("clip must be a pair (low, high)") from None
    bounds = (arguments.real_number(low, "clip"), arguments.real_number(high, "clip"))
    if not bounds[0] <= bounds[1]:
        raise ValueError(f"clip must have low <= high; got {bounds}")
    return bounds


def _sigmas(sigma: Any, channels: int) -> npt.NDArray[np.float64]:
    if isinstance(sigma, (list, tuple, np.ndarray)):
        values = [arguments.finite_non_negative(v, "sigma")
                  for v in np.ravel(np.asarray(sigma))]
        if len(values) != channels:
            raise ValueError(f"sigma must be one value or {channels} (one a channel); got "
                             f"{len(values)}")
        return np.array(values, dtype=np.float64)
    return np.full(channels, arguments.finite_non_negative(sigma, "sigma"))
