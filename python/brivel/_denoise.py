# SPDX-License-Identifier: BSD-3-Clause
"""Denoising by thresholding direction-adaptive Haar coefficients with cycle spinning, in one
or two stages, as one call."""

from __future__ import annotations

import functools
import importlib
import math
import sys
import typing
from typing import Any, Optional, SupportsFloat, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._noise import estimate_sigma
from ._patches import _count, _positions
from ._pictures import (_channels, _guide_channels, _check_colour, _check_fits,
                        _colour_option, _from_colour_space, _given_shape, _level_record,
                        _picture, _stack, _table, _to_colour_space, _version)
from ._tables import row_major_indices, table_digest


# denoise's thresholds, in units of sigma, and the rule codes, as the core names them (the
# study chose the thresholds: core/denoise/denoise_settings.hpp says how).
DENOISE_THRESHOLD = _core.DENOISE_THRESHOLD
TWO_STAGE_THRESHOLD = _core.TWO_STAGE_THRESHOLD
DCT_FIRST_STAGE_THRESHOLD = _core.DCT_FIRST_STAGE_THRESHOLD

# The candidates and choices of the core's denoiser, by the names the package takes: the
# candidates from the core's table of kinds, the first of two stages' without the directions
# beside another kind.
CANDIDATES = dict(_core.DENOISE_CANDIDATES)
FIRST_STAGES = tuple(name for name in CANDIDATES if "+" not in name)
CHOICES = dict(_core.DENOISE_CHOICES)
# The defaults the core names for both hosts' helpers.
DEFAULTS = dict(_core.DENOISE_DEFAULTS)
DENOISE_STEP = DEFAULTS["step"]
DENOISE_PICK_K = DEFAULTS["k"]


class Denoised(typing.NamedTuple):
    """What :func:`denoise` gives with ``return_details=True``."""

    picture: npt.NDArray[np.float64]
    """The denoised picture."""
    directions: Optional[npt.NDArray[np.int64]]
    """Every patch's 0-based direction in :func:`patches`' order (``(C, N)`` for colour)."""
    sigma: npt.NDArray[np.float64]
    """The noise level of every channel denoised (given or estimated)."""
    parameters: dict
    """Every setting the picture depends on, with the keys and values the Octave and MATLAB
    record has, so that a record of one host reruns the call in the other: ``n``, ``step``,
    ``directions``, ``custom_table``, ``table_digest`` (:func:`table_digest` of the table
    used), ``threshold`` (of the first stage of two; the second shrinks by Wiener's gains
    with the same sigma), ``rule``, ``k``, ``level`` (inf: full), ``exempt``, ``colour``
    ("none" or "opponent"), ``clip`` ((-inf, inf): none), ``guided``, ``stages``,
    ``weighted``, ``candidates``, ``first_stage``, ``choice``, ``sigma`` (every channel's),
    ``sigma_estimated``, ``version``."""


def denoise(
    image: ArrayLike,
    sigma: Any = None,
    *,
    n: Any = DEFAULTS["n"],
    step: Any = DENOISE_STEP,
    directions: SupportsIndex = DEFAULTS["directions"],
    table: Optional[ArrayLike] = None,
    threshold: Optional[SupportsFloat] = None,
    rule: str = "hard",
    k: SupportsIndex = DENOISE_PICK_K,
    level: Optional[SupportsFloat] = None,
    exempt: Optional[SupportsIndex] = None,
    colour: Optional[str] = None,
    clip: Optional[Tuple[SupportsFloat, SupportsFloat]] = None,
    guide: Optional[ArrayLike] = None,
    stages: SupportsIndex = DEFAULTS["stages"],
    weighted: bool = False,
    candidates: str = "directions",
    first_stage: str = "directions",
    choice: str = "energy",
    progress: Any = False,
    return_details: bool = False,
    threads: Optional[SupportsIndex] = None,
) -> Any:
    """Denoise a picture: threshold its direction-adaptive Haar coefficients, with cycle spinning.

    Every n-by-n (or h-by-w) patch at every `step` pixels down and across is read along the direction
    :func:`pick_dir` picks for it on the noisy picture, transformed, its coefficients
    thresholded at ``threshold * sigma`` (the transform is orthonormal, so white noise keeps
    its sigma in every coefficient), transformed back, and the overlapping patches are
    averaged back (see :func:`unpatch`). The work runs in the compiled core in strips of the
    picture, on every thread, and equals the separate calls bit for bit, and the Octave and
    MATLAB helper ``brivel_denoise`` too.

    Parameters
    ----------
    image : array_like
        ``(H, W)`` gray or ``(H, W, C)`` colour picture (each channel on its own), at least
        a patch in size, without NaN or infinities, every value at most
        ``sqrt(max double) / (2 sqrt(h w))`` in size (as for :func:`approximate`), and
        ``sqrt(h w)`` times less with two stages.
    sigma : float, sequence of float or None
        Standard deviation of the noise, finite and >= 0: one for every channel, or one a
        channel;
        ``None`` (default) estimates it on every channel denoised (:func:`estimate_sigma`).
    n : int or (int, int), optional
        Side of a square patch (default 8), or ``(h, w)``.
    step : int or (int, int), optional
        1 to the patch's side, one for both axes or ``(down, across)`` (default 1: full
        cycle spinning, every position; larger steps are faster and a little worse, the
        patch's size has no overlap).
    directions : int, optional
        Directions of :func:`direction_table` tried (default 8).
    table : array_like, optional
        A ``(D, h * w)`` direction table of your own instead, every row a permutation.
    threshold : float, optional
        The threshold in units of sigma, finite; ``None`` (default) is 3.3, and 3.8 for the
        first of two stages.
    rule : {"hard", "soft", "wiener"}, optional
        Hard (default) or soft thresholding (see :func:`keep`), or Wiener shrinkage by the
        `guide`: every coefficient c scaled by ``g**2 / (g**2 + sigma**2)``, g the guide's
        coefficient at its place of the same patch and direction.
    k : int, optional
        The count :func:`pick_dir` scores with (default 8).
    level : int or None, optional
        Haar levels; ``None`` (default) for the full decomposition.
    exempt : int, optional
        Leading coefficients of every patch left as they are (default 1: the first, the
        coarsest approximation, which carries the patch's mean).
    colour : {None, "none", "opponent"}, optional
        ``"opponent"``: an RGB picture is denoised in orthonormal opponent colours
        (:func:`to_opponent`), where one sigma for all three channels carries over.
    clip : (low, high), optional
        Clip the result to this range (e.g. ``(0, 255)``).
    guide : array_like, optional
        A first estimate of the clean picture, of the image's shape: directions are picked
        on its patches (the noisy ones are transformed), and ``rule="wiener"`` takes its
        gains from it.
    stages : {1, 2}, optional
        2: the call as set (rule "hard", no guide), then a second stage guided by its
        result with Wiener shrinkage, in one pass of the core.
    weighted : bool, optional
        Paste every patch with the weight of the inverse of what is left of it (its
        coefficients not zero, or its Wiener gains' squared sum; at least 1) instead of the
        plain mean.
    candidates : {"directions", "directions+dct", "dct"}, optional
        What a patch may be transformed by (of two stages, the second): the table's
        directions (default), those and the block's 2-D DCT (:func:`block_transform`'s
        ``"dct"``; its direction in the details is the table's count), or the 2-D DCT
        alone. ``"directions+dct"`` needs ``choice="least-error"``.
    first_stage : {"directions", "dct"}, optional
        With ``stages=2``, what the first stage transforms by: the table's directions
        (default) or the 2-D DCT alone, a first estimate no noise can steer; its threshold
        is then 2.7 sigma unless `threshold` says otherwise.
    choice : {"energy", "least-error"}, optional
        How a patch's candidate is chosen: as :func:`pick_dir` (default), or, for Wiener
        shrinkage (``rule="wiener"`` or the second of two stages), the one with the least
        expected error of the shrinkage: the least sum of the Wiener gains of the guide's
        coefficients from `exempt` on (the squared error over sigma^2, were the guide
        clean), ties to the lower number.
    progress : bool or callable, optional
        True: show how far the call has got, band of the picture by band (a bar through
        tqdm when it is installed, a line on standard error otherwise); a callable is
        called with (done, total) instead. It changes nothing of the result. An exception
        the callable raises ends the call at once and is raised by it; so does Ctrl-C
        (KeyboardInterrupt) with or without progress.
    return_details : bool, optional
        Return a :class:`Denoised` with the directions, the sigmas and the settings.
    threads : int or None, optional
        Threads at most, as for :func:`pick_dir`.

    Returns
    -------
    numpy.ndarray or Denoised
        The denoised picture, float64, of the picture's shape.

    Raises
    ------
    ValueError
        For a picture smaller than a patch, holding NaN or infinities or values too large, a
        negative sigma or threshold, a step out of range, an unknown rule, sigmas that are
        not one a channel, different sigmas with opponent colours.
    TypeError
        For a complex picture, or options that are not numbers of their kind.

    See Also
    --------
    approximate, keep, patches, unpatch, estimate_sigma

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> clean = 255.0 * (x + 2 * y > 90)
    >>> noisy = clean + np.random.default_rng(0).normal(0, 20, clean.shape)
    >>> brivel.psnr(clean, brivel.denoise(noisy, 20)) > brivel.psnr(clean, noisy) + 5
    True
    """
    colour = _colour_option(colour)
    picture = _picture(image)
    shape = arguments.patch_shape(n, "n")
    steps = arguments.patch_steps(step, shape, "step")
    stage_count = arguments.positive_int(stages, "stages")
    if stage_count > 2:
        raise ValueError(f"stages must be 1 or 2; got {stage_count}")
    for name, value_, names in (("candidates", candidates, CANDIDATES),
                                ("first_stage", first_stage, FIRST_STAGES),
                                ("choice", choice, CHOICES)):
        if not isinstance(value_, str) or value_ not in names:
            raise ValueError(f"{name} must be one of {', '.join(repr(n) for n in names)}; "
                             f"got {value_!r}")
    if first_stage != "directions" and stage_count != 2:
        raise ValueError("first_stage goes with stages=2")
    if threshold is None:
        threshold = (DENOISE_THRESHOLD if stage_count == 1
                     else DCT_FIRST_STAGE_THRESHOLD if first_stage != "directions"
                     else TWO_STAGE_THRESHOLD)
    factor = arguments.non_negative(threshold, "threshold")
    if math.isinf(factor):
        raise ValueError("threshold must be a finite number >= 0; got inf")
    rules = {name: _core.RULE_CODES[name] for name in ("hard", "soft", "wiener")}
    if not isinstance(rule, str) or rule not in rules:
        raise ValueError(f"rule must be 'hard', 'soft' or 'wiener'; got {rule!r}")
    if not isinstance(weighted, (bool, np.bool_)):
        raise TypeError(f"weighted must be True or False; got {weighted!r}")
    if stage_count == 2 and (rule != "hard" or guide is not None):
        raise ValueError("two stages take rule 'hard' and make their own guide")
    passes_level = arguments.level(level)
    exempt_count = (DEFAULTS["exempt"] if exempt is None
                    else arguments.non_negative_int(exempt, "exempt"))
    scored = min(arguments.non_negative_int(k, "k"), arguments.INT_MAX)
    bounds = _clip_range(clip)
    channels = 1 if picture.ndim == 2 else picture.shape[2]
    sigmas = None if sigma is None else _sigmas(sigma, channels)
    if colour is not None and sigmas is not None and len(set(sigmas.tolist())) > 1:
        raise ValueError("opponent colours need one sigma for every channel")
    _progress_kind(progress)
    _check_colour(colour, picture)
    _check_fits(picture, shape, stages=stage_count, colour=colour)
    scan_table = _table(table, shape, directions)
    channel_guides = _guide_channels(guide, picture, shape, colour)
    work = _to_colour_space(picture, colour)
    if sigmas is None:
        sigmas = np.atleast_1d(np.asarray(estimate_sigma(work), dtype=np.float64))
    # The core works on the picture in the modules' column-major layout, with their table of
    # column-major pixel numbers, so that both hosts paste in one order: the same bits.
    core_table = row_major_indices(scan_table, shape[::-1]).astype(np.float64) + 1.0
    results, picked = [], []
    work_channels = _channels(work)
    report, finish = _progress(progress, len(work_channels))
    options = _core.DenoiseOptions()
    options.patch = _core.PatchShape(*shape, *steps)
    options.k = scored
    options.level = passes_level
    options.rule = _core.RULE_CODES["two_stages"] if stage_count == 2 else rules[rule]
    options.exempt = exempt_count
    options.weighted = bool(weighted)
    options.candidates = CANDIDATES[candidates]
    options.first_candidates = CANDIDATES[first_stage]
    options.choice = CHOICES[choice]
    for c, channel in enumerate(work_channels):
        # The threshold in units of the channel's sigma; a Wiener stage's noise is the sigma.
        options.threshold = factor * float(sigmas[c])
        options.sigma = float(sigmas[c])
        channel_guide = channel_guides[c] if channel_guides else None
        # The directions the call picks, from the call itself: the core takes the patches column
        # of positions by column, as the modules do; patches() gives them row by row.
        chosen = (np.empty(_count(channel.shape, shape, steps)) if return_details else None)
        out = _core.denoise(np.ascontiguousarray(channel), core_table, options,
                            guide=None if channel_guide is None else np.ascontiguousarray(
                                channel_guide),
                            progress=None if report is None else functools.partial(report, c),
                            directions=chosen, threads=arguments.threads(threads))
        results.append(out)
        if chosen is not None:
            rows, cols = (_positions(length, side, step)
                          for length, side, step in zip(channel.shape, shape, steps))
            picked.append(chosen.reshape(cols, rows).T.reshape(-1).astype(np.int64) - 1)
    finish()
    result = _from_colour_space(_stack(results, work), colour)
    if bounds is not None:
        result = np.clip(result, bounds[0], bounds[1])
    if not return_details:
        return result
    parameters = {"n": _given_shape(n, shape), "step": _given_shape(step, steps),
                  "directions": len(scan_table), "custom_table": table is not None,
                  "table_digest": table_digest(scan_table, shape), "threshold": factor,
                  "rule": rule, "k": arguments.non_negative_int(k, "k"),
                  "level": _level_record(level), "exempt": exempt_count,
                  "colour": colour or "none",
                  "clip": (-math.inf, math.inf) if bounds is None else bounds,
                  "guided": guide is not None, "stages": stage_count,
                  "weighted": bool(weighted), "candidates": candidates,
                  "first_stage": first_stage if stage_count == 2 else None,
                  "choice": choice, "sigma": [float(s) for s in sigmas],
                  "sigma_estimated": sigma is None, "version": _version()}
    return Denoised(result, np.stack(picked) if picture.ndim == 3 else picked[0], sigmas,
                    parameters)


def _progress(progress: Any, channels: int):
    """A reporter of (channel, done, total) for the core's columns of patch positions and a
    call that ends the report: None and a no-op without progress."""
    kind = _progress_kind(progress)
    if kind == "none":
        return None, lambda: None
    if kind == "callable":
        def relay(channel: int, done: int, total: int) -> None:
            progress(channel * total + done, channels * total)
        return relay, lambda: None
    tqdm: Any = None
    try:
        tqdm = importlib.import_module("tqdm").tqdm
    except ImportError:
        pass
    bars: typing.List[Any] = []  # the bar, once shown

    def show(channel: int, done: int, total: int) -> None:
        overall, whole = channel * total + done, channels * total
        if tqdm is not None:
            if not bars:
                bars.append(tqdm(total=whole, desc="brivel.denoise", unit="column"))
            bars[0].update(overall - bars[0].n)
        else:
            sys.stderr.write(f"\rbrivel.denoise: {overall} of {whole} columns of patches "
                             f"({100 * overall // whole}%)")
            sys.stderr.flush()

    def finish() -> None:
        if bars:
            bars[0].close()
        elif tqdm is None:
            sys.stderr.write("\n")

    return show, finish


def _progress_kind(progress: Any) -> str:
    """What `progress` asks for: "none" (None, False, 0), "shown" (True, 1) or "callable"."""
    if callable(progress):
        return "callable"
    if progress is None:
        return "none"
    if isinstance(progress, (bool, np.bool_, int, np.integer)) and progress in (0, 1):
        return "shown" if progress else "none"
    raise TypeError(f"progress must be True, False or a callable; got {progress!r}")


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
