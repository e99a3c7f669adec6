# SPDX-License-Identifier: BSD-3-Clause
"""Orthonormal opponent colours and back."""

from __future__ import annotations

import math

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments


_ROOT3, _ROOT2, _ROOT6 = math.sqrt(3.0), math.sqrt(2.0), math.sqrt(6.0)


def to_opponent(image: ArrayLike) -> npt.NDArray[np.float64]:
    """An RGB picture ``(H, W, 3)`` in orthonormal opponent colours.

    ``((R + G + B) / sqrt 3, (R - B) / sqrt 2, ((R - 2 G) + B) / sqrt 6)``: orthonormal, so
    white noise of one sigma in every channel keeps it in every opponent channel.
    :func:`from_opponent` inverts it.

    Examples
    --------
    >>> import numpy as np
    >>> import brivel
    >>> grey = np.full((2, 2, 3), 30.0)
    >>> o = brivel.to_opponent(grey)
    >>> [round(float(v), 6) for v in o[0, 0]]   # a grey pixel: the first channel alone
    [51.961524, 0.0, 0.0]
    >>> bool(np.allclose(brivel.from_opponent(o), grey))
    True
    """
    rgb = _rgb(image)
    r, g, b = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
    return np.stack([((r + g) + b) / _ROOT3, (r - b) / _ROOT2, ((r - 2.0 * g) + b) / _ROOT6],
                    axis=2)


def from_opponent(image: ArrayLike) -> npt.NDArray[np.float64]:
    """The RGB picture back from :func:`to_opponent`'s channels (its transpose)."""
    o = _rgb(image)
    o1, o2, o3 = o[:, :, 0] / _ROOT3, o[:, :, 1] / _ROOT2, o[:, :, 2] / _ROOT6
    return np.stack([(o1 + o2) + o3, o1 - 2.0 * o3, (o1 - o2) + o3], axis=2)


def _rgb(image: ArrayLike) -> npt.NDArray[np.float64]:
    picture = arguments.as_values(image, "image")
    if np.iscomplexobj(picture) or picture.ndim != 3 or picture.shape[2] != 3:
        raise ValueError(f"image must be a real (H, W, 3) array; got shape {picture.shape}")
    return picture
