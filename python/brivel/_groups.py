# SPDX-License-Identifier: BSD-3-Clause
"""The grouped denoiser: the methods' stages by noise level, as the core names them
(core/groups/group_defaults.hpp), a stage's overrides checked and named, and denoise's call
of the grouped methods."""

from __future__ import annotations

import math
import sys
import collections.abc
from typing import Any, Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._denoised import Denoised, _clip_range, _sigmas
from ._noise import estimate_sigma
from ._pictures import (_channels, _check_colour, _colour_option, _from_colour_space, _picture,
                        _to_colour_space, _version)

# The grouped methods by the names denoise takes, and the kinds a stage may transform its
# patches by, each by its bit.
METHODS = dict(_core.GROUP_METHODS)
KINDS = dict(_core.GROUP_KINDS)
# Above this sigma a method takes its stages for strong noise.
HIGH_SIGMA = float(_core.GROUP_HIGH_SIGMA)
ACROSS = ("haar", "hadamard")
STAGE_FIELDS = ("patch", "step", "search", "group_max", "match", "kinds", "directions",
                "across", "threshold", "kaiser", "combine")
_COUNTS = ("patch", "step", "search", "group_max", "directions")
_NUMBERS = ("match", "threshold", "kaiser")


def _kinds_name(bits: int) -> str:
    names = [name for name, bit in KINDS.items() if bits & bit]
    return "+".join(names) if names else "none"


def _stage_record(stage: Any) -> Dict[str, Any]:
    """A stage as records give it: counts as ints, kinds and across by name."""
    return {"patch": int(stage.patch), "step": int(stage.step), "search": int(stage.search),
            "group_max": int(stage.group_max), "match": float(stage.match),
            "kinds": _kinds_name(int(stage.kinds)), "directions": int(stage.directions),
            "across": ACROSS[int(stage.across)], "threshold": float(stage.threshold),
            "kaiser": float(stage.kaiser), "combine": bool(stage.combine)}


def _method_code(method: Any) -> float:
    if not isinstance(method, str) or method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(repr(m) for m in METHODS)}; got "
                         f"{method!r}")
    return float(METHODS[method])


def group_settings(method: str = "groups", sigma: Any = 25.0) -> Dict[str, Dict[str, Any]]:
    """The two stages :func:`denoise` takes with a grouped method at a noise level.

    Parameters
    ----------
    method : {"groups", "bm3d"}, optional
        The toolkit's own grouped method (default) or BM3D as Dabov et al. published it.
    sigma : float, optional
        The noise's standard deviation, finite and >= 0 (above 40 the stages for strong
        noise).

    Returns
    -------
    dict
        ``{"hard": {...}, "wiener": {...}}``, each stage's fields: ``patch`` (side),
        ``step`` (between reference patches), ``search`` (the search window's half width),
        ``group_max`` (a power of two), ``match`` (the largest mean squared difference of a
        patch to its reference), ``kinds`` (the 2-D transforms tried, names joined by
        ``"+"``: ``"dct"``, ``"haar2d"``, ``"bior15"``, or ``"none"``), ``directions`` (of
        the built-in scans, tried beside the kinds), ``across`` (``"haar"`` or
        ``"hadamard"``), ``threshold`` (the hard stage's, in units of sigma), ``kaiser``
        (the window's beta) and ``combine`` (every candidate's estimate pasted, rather than
        the least expected error's). Any of them can be given to :func:`denoise` as
        ``hard=`` or ``wiener=`` overrides.

    Examples
    --------
    >>> import brivel
    >>> brivel.group_settings("bm3d", 25)["hard"]["kinds"]
    'bior15'
    >>> brivel.group_settings("bm3d", 50)["wiener"]["patch"]
    12
    """
    level = arguments.finite_non_negative(sigma, "sigma")
    options = _core.group_defaults(_method_code(method), level)
    return {"hard": _stage_record(options.hard), "wiener": _stage_record(options.wiener)}


def _override(stage: Any, given: Optional[collections.abc.Mapping[str, Any]], name: str) -> None:
    """Sets the fields `given` names on the core's stage, checked, named `name[field]`."""
    if given is None:
        return
    if not isinstance(given, collections.abc.Mapping):
        raise TypeError(f"{name} must be a dict of a stage's fields; got {given!r}")
    for field, value in given.items():
        where = f"{name}[{field!r}]"
        if field not in STAGE_FIELDS:
            raise ValueError(f"{name} has no field {field!r}; a stage's fields are "
                             f"{', '.join(STAGE_FIELDS)}")
        if field in _COUNTS:
            setattr(stage, field, float(arguments.non_negative_int(value, where)))
        elif field in _NUMBERS:
            number = arguments.non_negative(value, where)
            if math.isinf(number):
                raise ValueError(f"{where} must be a finite number >= 0; got {number}")
            setattr(stage, field, number)
        elif field == "kinds":
            stage.kinds = float(_kinds_bits(value, where))
        elif field == "across":
            if not isinstance(value, str) or value not in ACROSS:
                raise ValueError(f"{where} must be 'haar' or 'hadamard'; got {value!r}")
            stage.across = float(ACROSS.index(value))
        else:  # combine
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"{where} must be True or False; got {value!r}")
            stage.combine = 1.0 if value else 0.0


def _kinds_bits(value: Any, where: str) -> int:
    if not isinstance(value, str):
        raise TypeError(f"{where} must be kinds' names joined by '+' (of "
                        f"{', '.join(repr(k) for k in KINDS)}) or 'none'; got {value!r}")
    if value == "none":
        return 0
    bits = 0
    for part in value.split("+"):
        if part not in KINDS:
            raise ValueError(f"{where} must be kinds' names joined by '+' (of "
                             f"{', '.join(repr(k) for k in KINDS)}) or 'none'; got {value!r}")
        bits |= KINDS[part]
    return bits


def _group_options(method: str, sigma: float, stages: Any, hard: Any, wiener: Any) -> Any:
    """The core's options of a grouped call: the method's stages at sigma, overridden."""
    options = _core.group_defaults(_method_code(method), sigma)
    options.sigma = sigma
    count = 2 if stages is None else arguments.positive_int(stages, "stages")
    if count > 2:
        raise ValueError(f"stages must be 1 or 2; got {count}")
    options.stages = float(count)
    _override(options.hard, hard, "hard")
    _override(options.wiener, wiener, "wiener")
    return options


__all__ = ["group_settings"]


def _group_colour(colour: Any, picture: npt.NDArray[np.float64]) -> str:
    """A grouped call's colour: "opponent" by default for an RGB picture, else "none"."""
    if colour is None:
        return "opponent" if picture.ndim == 3 and picture.shape[2] == 3 else "none"
    if colour not in ("none", "opponent"):
        raise ValueError(f"colour must be None, 'none' or 'opponent'; got {colour!r}")
    _check_colour(_colour_option(colour), picture)
    return colour


def _group_bound(options: Any, colour: str) -> float:
    """The largest value a grouped call's picture may hold: the core's bound on what it is
    given (sqrt(max double) / (64 times the largest patch)), over sqrt 3 in opponent colours."""
    patch = max(options.hard.patch, options.wiener.patch if options.stages == 2 else 1)
    largest = math.sqrt(sys.float_info.max) / (64.0 * patch)
    return largest / math.sqrt(3.0) if colour == "opponent" else largest


def _check_group_values(picture: npt.NDArray[np.float64], options: Any, colour: str) -> None:
    largest = _group_bound(options, colour)
    if picture.size and max(picture.max(), -picture.min()) > largest:
        big = np.flatnonzero(np.abs(picture) > largest)
        where = [int(i) for i in np.unravel_index(big[0], picture.shape)]
        raise ValueError(f"image holds a value too large to denoise at {where}: with these "
                         f"stages{' in opponent colours' if colour == 'opponent' else ''} "
                         f"every value must be at most {largest:.4g} in size")


def _group_sigmas(sigma: Any, work: npt.NDArray[np.float64], colour: str) -> Tuple[
        npt.NDArray[np.float64], bool]:
    """Every channel's sigma (given or estimated on the picture denoised) and whether it was
    estimated; in opponent colours one for all three."""
    channels = 1 if work.ndim == 2 else work.shape[2]
    if sigma is None:
        sigmas = np.atleast_1d(np.asarray(estimate_sigma(work), dtype=np.float64))
        if colour == "opponent":
            sigmas = np.full(3, float(np.mean(sigmas)))
        return sigmas, True
    sigmas = _sigmas(sigma, channels)
    if colour == "opponent" and len(set(sigmas.tolist())) > 1:
        raise ValueError("opponent colours need one sigma for every channel")
    return sigmas, False


def _groups_of(work: npt.NDArray[np.float64], sigmas: npt.NDArray[np.float64], colour: str,
               options: Any, threads: Any, part: Optional[list] = None) -> npt.NDArray[np.float64]:
    """The core's grouped call on the picture in its colour space: the three opponent
    channels grouped on the luma, or every channel on its own with its sigma."""
    count = arguments.threads(threads)
    if colour == "opponent":
        options.sigma = float(sigmas[0])
        options.shared_groups = True
        return _core.denoise_groups(np.ascontiguousarray(work), options, threads=count,
                                    part=part or [])
    options.shared_groups = False
    results = []
    for c, channel in enumerate(_channels(work)):
        options.sigma = float(sigmas[c])
        results.append(_core.denoise_groups(np.ascontiguousarray(channel), options,
                                            threads=count, part=part or []))
    return results[0] if work.ndim == 2 else np.stack(results, axis=2)


def _denoise_groups(image: ArrayLike, sigma: Any, method: str, stages: Any, hard: Any,
                    wiener: Any, colour: Any, clip: Any, return_details: bool,
                    threads: Any) -> Any:
    picture = _picture(image)
    mode = _group_colour(colour, picture)
    if not isinstance(return_details, (bool, np.bool_)):
        raise TypeError(f"return_details must be True or False; got {return_details!r}")
    bounds = _clip_range(clip)
    work = _to_colour_space(picture, "opponent" if mode == "opponent" else None)
    # The stages at the given sigma (the strong noise's past HIGH_SIGMA); checked on a
    # picture of their largest patch before the picture's own values.
    level = 0.0 if sigma is None else float(np.max(_sigmas(sigma, 1 if picture.ndim == 2
                                                              else picture.shape[2])))
    sigmas, estimated = _group_sigmas(sigma, work, mode)
    level = float(np.max(sigmas)) if estimated else level
    options = _group_options(method, level, stages, hard, wiener)
    _core.group_halo(options)
    _check_group_values(picture, options, mode)
    result = _from_colour_space(_groups_of(work, sigmas, mode, options, threads),
                                "opponent" if mode == "opponent" else None)
    if bounds is not None:
        result = np.clip(result, bounds[0], bounds[1])
    if not return_details:
        return result
    parameters = {"method": method, "stages": int(options.stages),
                  "hard": _stage_record(options.hard), "wiener": _stage_record(options.wiener),
                  "colour": mode, "shared": mode == "opponent",
                  "clip": (-math.inf, math.inf) if bounds is None else bounds,
                  "sigma": [float(s) for s in sigmas], "sigma_estimated": estimated,
                  "version": _version()}
    return Denoised(result, None, sigmas, parameters)
