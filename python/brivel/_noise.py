# SPDX-License-Identifier: BSD-3-Clause
"""The noise level of a picture, from its finest Haar details."""

from __future__ import annotations

import typing

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments


# The 0.75 quantile of the standard normal: the median of |x| for x ~ N(0, 1).
_MAD_TO_SIGMA = 0.6744897501960817


def estimate_sigma(image: ArrayLike) -> typing.Union[float, npt.NDArray[np.float64]]:
    """The standard deviation of white noise in a picture, from its finest Haar details.

    The diagonal details ``((a - b) - (c - d)) / 2`` of the picture's 2-by-2 blocks from the
    top-left corner (a last odd row or column left out) are nearly all noise on a natural
    picture; their median absolute value over 0.6745 estimates sigma (Donoho's rule). A
    colour picture ``(H, W, C)`` gives one value a channel.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> noisy = np.random.default_rng(0).normal(0, 10, (256, 256))
    >>> 9.5 < brivel.estimate_sigma(noisy) < 10.5
    True
    """
    picture = arguments.as_values(image, "image")
    if np.iscomplexobj(picture) or picture.ndim not in (2, 3):
        raise ValueError("image must be a real (H, W) or (H, W, C) array")
    if picture.shape[0] < 2 or picture.shape[1] < 2:
        raise ValueError("image must be at least 2 by 2")
    channels = [picture] if picture.ndim == 2 else [picture[:, :, c]
                                                    for c in range(picture.shape[2])]
    sigmas = []
    for x in channels:
        h, w = x.shape[0] // 2 * 2, x.shape[1] // 2 * 2
        a, b = x[0:h:2, 0:w:2], x[0:h:2, 1:w:2]
        c, d = x[1:h:2, 0:w:2], x[1:h:2, 1:w:2]
        details = np.abs(((a - b) - (c - d)) / 2.0)
        sigmas.append(_median(details.ravel(order="F")) / _MAD_TO_SIGMA)
    return sigmas[0] if picture.ndim == 2 else np.array(sigmas)


def _median(values: npt.NDArray[np.float64]) -> float:
    ordered = np.sort(values)
    middle = ordered.size // 2
    if ordered.size % 2:
        return float(ordered[middle])
    return float((ordered[middle - 1] + ordered[middle]) / 2.0)
