# SPDX-License-Identifier: BSD-3-Clause
"""What the experiment calls share: their pictures checked (real, finite, within what the
transforms can square), their colour space, their direction table, and their records."""

from __future__ import annotations

import math
import sys
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from ._colour import from_opponent, to_opponent
from ._tables import direction_table


def _colour_option(colour: Any) -> Optional[str]:
    """The colour option, "none" (as the records give it) taken as None."""
    return None if isinstance(colour, str) and colour == "none" else colour


def _check_colour(colour: Optional[str], picture: npt.NDArray[np.float64]) -> None:
    if colour is None:
        return
    if colour != "opponent":
        raise ValueError(f"colour must be None, 'none' or 'opponent'; got {colour!r}")
    if picture.ndim != 3 or picture.shape[2] != 3:
        raise ValueError(f"colour 'opponent' needs an (H, W, 3) RGB image; got shape "
                         f"{picture.shape}")


def _level_record(level: Any) -> Any:
    """A level as records give it in every host: inf for the full decomposition."""
    return math.inf if level is None else level


def _version() -> str:
    from . import __version__
    return __version__


def _given_shape(given: Any, shape: Tuple[int, int]) -> Any:
    """A patch size or step as the call gave it: one number when it gave one."""
    return shape if isinstance(given, (tuple, list, np.ndarray)) else shape[0]


def _table(table: Optional[ArrayLike], shape: Tuple[int, int],
           count: Any) -> npt.NDArray[np.int64]:
    """The direction table of a call: the built one, or the caller's, checked."""
    if table is None:
        return direction_table(shape, arguments.positive_int(count, "directions"))
    values = arguments.as_integers(table, "table")
    size = shape[0] * shape[1]
    if values.ndim != 2 or values.shape[1] != size or values.shape[0] < 1:
        raise ValueError(f"table must be (D, {size}) with D >= 1; got shape {values.shape}")
    if values.min() < 0 or values.max() >= size:
        raise ValueError(f"table entries must be pixel indices 0 .. {size - 1}")
    return values.astype(np.int64, copy=False)


def _to_colour_space(picture: npt.NDArray[np.float64], colour: Optional[str]):
    if colour is None:
        return picture
    if colour != "opponent":
        raise ValueError(f"colour must be None, 'none' or 'opponent'; got {colour!r}")
    return to_opponent(picture)


def _from_colour_space(picture: npt.NDArray[np.float64], colour: Optional[str]):
    if colour is None:
        return picture
    return from_opponent(picture)


# Pictures whose values go beyond this, divided by the root of a patch's pixel count (its
# side for a square patch), would overflow the
# squares the directions are scored by; the modules' own limit.
_LARGEST_VALUE = math.sqrt(sys.float_info.max) / 2


def _picture(image: Any, name: str = "image") -> npt.NDArray[np.float64]:
    """The picture of `approximate` or `denoise`: real, (H, W) or (H, W, C) with C >= 1, every
    value finite."""
    picture = arguments.as_values(image, name)
    if np.iscomplexobj(picture):
        raise TypeError(f"{name} must be real")
    if picture.ndim not in (2, 3) or (picture.ndim == 3 and picture.shape[2] == 0):
        raise ValueError(
            f"{name} must be (H, W) or (H, W, C) with C >= 1; got shape {picture.shape}")
    # max and min pass a NaN on, so both finite means every value is: no temporary arrays.
    if picture.size and not (math.isfinite(picture.max()) and math.isfinite(picture.min())):
        bad = np.flatnonzero(~np.isfinite(picture))
        _raise_not_finite(name, [int(i) for i in np.unravel_index(bad[0], picture.shape)])
    return picture


def _raise_not_finite(name: str, where: list) -> None:
    raise ValueError(f"{name} holds a NaN or an infinite value at {where}")


def _value_bound(shape: Tuple[int, int], stages: int = 1,
                colour: Optional[str] = None) -> Tuple[float, str]:
    """The largest value a call's picture may hold, and when it is less than one stage's:
    with two stages the first stage's picture (whose values can reach sqrt(h w) times the
    picture's) is scored too, and opponent colours can reach sqrt(3) times them."""
    root = math.sqrt(shape[0] * shape[1])
    largest = _LARGEST_VALUE / root
    when = ""
    if stages == 2:
        largest /= root
        when = " in two stages"
    if colour is not None:
        largest /= math.sqrt(3.0)
        when += " in opponent colours"
    return largest, when


def _raise_too_large(name: str, where: list, shape: Tuple[int, int], stages: int = 1,
                    colour: Optional[str] = None) -> None:
    largest, when = _value_bound(shape, stages, colour)
    raise ValueError(
        f"{name} holds a value too large to transform at {where}: with "
        f"{arguments.shape_text(shape)} patches{when} every value must be at most "
        f"{largest:.4g} in size")


def _check_fits(picture: npt.NDArray[np.float64], shape: Tuple[int, int], stages: int = 1,
                colour: Optional[str] = None, name: str = "image") -> None:
    """A picture at least a patch in size, whose values the transforms can square
    (_value_bound)."""
    height, width = picture.shape[:2]
    if height < shape[0] or width < shape[1]:
        raise ValueError(f"the {name} ({height}-by-{width}) is smaller than a patch "
                         f"({arguments.shape_text(shape)})")
    largest, _ = _value_bound(shape, stages, colour)
    if picture.size and max(picture.max(), -picture.min()) > largest:
        big = np.flatnonzero(np.abs(picture) > largest)
        _raise_too_large(name, [int(i) for i in np.unravel_index(big[0], picture.shape)],
                        shape, stages, colour)


def _channels(picture: npt.NDArray[np.float64]) -> list:
    if picture.ndim == 2:
        return [picture]
    return [np.ascontiguousarray(picture[:, :, c]) for c in range(picture.shape[2])]


def _stack(channels: list, picture: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    return channels[0] if picture.ndim == 2 else np.stack(channels, axis=2)


def _guide_channels(guide: Any, picture: npt.NDArray[np.float64], shape: Tuple[int, int],
                    colour: Optional[str]) -> list:
    """The guide's channels in the call's colour space, checked as the picture is and of its
    shape; none without a guide."""
    if guide is None:
        return []
    guides = _picture(guide, "guide")
    if guides.shape != picture.shape:
        raise ValueError(f"guide must have the image's shape {picture.shape}; got "
                         f"{guides.shape}")
    _check_fits(guides, shape, colour=colour, name="guide")
    return _channels(_to_colour_space(guides, colour))
