# SPDX-License-Identifier: BSD-3-Clause
"""Denoising by thresholding direction-adaptive Haar coefficients with cycle spinning, in one
or two stages, as one call."""

from __future__ import annotations

import functools
import importlib
import math
import sys
import typing
import collections.abc
from typing import Any, Optional, SupportsFloat, SupportsIndex, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._denoised import Denoised, _clip_range, _sigmas
from ._groups import METHODS, _denoise_groups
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


def denoise(
    image: ArrayLike,
    sigma: Any = None,
    *,
    method: str = "groups",
    stages: Optional[SupportsIndex] = None,
    hard: Optional[collections.abc.Mapping[str, Any]] = None,
    wiener: Optional[collections.abc.Mapping[str, Any]] = None,
    colour: Optional[str] = None,
    clip: Optional[Tuple[SupportsFloat, SupportsFloat]] = None,
    n: Any = None,
    step: Any = None,
    directions: Optional[SupportsIndex] = None,
    table: Optional[ArrayLike] = None,
    threshold: Optional[SupportsFloat] = None,
    rule: Optional[str] = None,
    k: Optional[SupportsIndex] = None,
    level: Optional[SupportsFloat] = None,
    exempt: Optional[SupportsIndex] = None,
    guide: Optional[ArrayLike] = None,
    weighted: Optional[bool] = None,
    candidates: Optional[str] = None,
    first_stage: Optional[str] = None,
    choice: Optional[str] = None,
    progress: Any = False,
    return_details: bool = False,
    threads: Optional[SupportsIndex] = None,
) -> Any:
    """Denoise a picture: by groups of similar patches (default), or patch by patch along
    its directions.

    ``method="groups"`` (default) and ``method="bm3d"`` run the grouped denoiser of the
    compiled core in two stages. For every reference patch (every `step`-th of the picture),
    the patches of a window around it nearest to it make a group; every patch of the group is
    transformed by a 2-D transform (the stage's kinds and directions, the one of least
    expected error, or all of them pasted with their weights), then across the group; the
    first stage keeps the coefficients above ``threshold * sigma``, the second multiplies the
    noisy group's by the empirical Wiener gains of the first estimate's group, found again on
    that estimate; every patch comes back and is pasted with a Kaiser window and its group's
    weight. ``"bm3d"`` is BM3D as Dabov et al. published it (Bior1.5 and Haar across the
    group, then the DCT; 12-by-12 patches in the second stage above sigma 40);
    ``"groups"`` is the toolkit's own setting (see :func:`group_settings`): BM3D's stages
    with the DCT beside Bior1.5 in the first and the 2-D Haar beside the DCT in the second,
    every kind's estimate pasted with its weight. An RGB picture is
    denoised in opponent colours with the groups of its luma, as the published colour
    variant does. ``method="patches"`` is the direction-adaptive patch method of earlier
    releases, bit for bit, with all its options (n, step, directions, table, threshold,
    rule, k, level, exempt, guide, weighted, candidates, first_stage, choice, progress),
    which the grouped methods do not take. The work runs on every thread and equals the
    Octave and MATLAB helper ``brivel_denoise`` bit for bit.

    Parameters
    ----------
    image : array_like
        ``(H, W)`` gray or ``(H, W, C)`` colour picture, at least a patch in size, without
        NaN or infinities; every value at most ``sqrt(max double) / (64 k)`` in size for
        the grouped methods (k the larger patch side; sqrt 3 times less in opponent
        colours), ``sqrt(max double) / (2 sqrt(h w))`` for the patch method (as for
        :func:`approximate`), ``sqrt(h w)`` times less with two stages.
    sigma : float, sequence of float or None
        Standard deviation of the noise, finite and >= 0: one for every channel, or one a
        channel; ``None`` (default) estimates it on every channel denoised
        (:func:`estimate_sigma`; in opponent colours their mean, for all three). A grouped
        method takes the stages of the largest.
    method : {"groups", "bm3d", "patches"}, optional
        The denoiser, see above.
    stages : {1, 2}, optional
        Grouped methods: 2 (default), or the first stage alone. Patch method: 1 (default),
        or 2: the call as set (rule "hard", no guide), then a second stage guided by its
        result with Wiener shrinkage, in one pass of the core.
    hard, wiener : dict, optional
        Grouped methods: the first and second stage's fields that differ from the
        method's at this sigma (:func:`group_settings` names them all), e.g.
        ``hard={"search": 12}`` or ``wiener={"kinds": "dct"}``.
    colour : {None, "none", "opponent"}, optional
        ``"opponent"``: an RGB picture is denoised in orthonormal opponent colours
        (:func:`to_opponent`), where one sigma for all three channels carries over; the
        grouped methods' default for an ``(H, W, 3)`` picture, with the groups of the luma.
        ``"none"``: every channel on its own (the patch method's default).
    clip : (low, high), optional
        Clip the result to this range (e.g. ``(0, 255)``).
    n : int or (int, int), optional
        Patch method. Side of a square patch (default 8), or ``(h, w)``.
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
    guide : array_like, optional
        A first estimate of the clean picture, of the image's shape: directions are picked
        on its patches (the noisy ones are transformed), and ``rule="wiener"`` takes its
        gains from it.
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
        negative sigma or threshold, a step out of range, an unknown method, rule or stage
        field, an option of another method, sigmas that are not one a channel, different
        sigmas with opponent colours.
    TypeError
        For a complex picture, or options that are not numbers of their kind.

    See Also
    --------
    group_settings, approximate, keep, patches, unpatch, estimate_sigma

    Examples
    --------
    >>> import numpy as np, brivel
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> clean = 255.0 * (x + 2 * y > 90)
    >>> noisy = clean + np.random.default_rng(0).normal(0, 20, clean.shape)
    >>> brivel.psnr(clean, brivel.denoise(noisy, 20)) > brivel.psnr(clean, noisy) + 5
    True
    >>> old = brivel.denoise(noisy, 20, method="patches", stages=2)
    >>> brivel.psnr(clean, old) > brivel.psnr(clean, noisy) + 5
    True
    """
    if not isinstance(method, str) or method not in ("patches", *METHODS):
        raise ValueError(f"method must be one of {', '.join(repr(m) for m in METHODS)} or "
                         f"'patches'; got {method!r}")
    if method == "patches":
        for name, value in (("hard", hard), ("wiener", wiener)):
            if value is not None:
                raise ValueError(f"{name} goes with method='groups' or 'bm3d', not 'patches'")
        return _denoise_patches(
            image, sigma, n=DEFAULTS["n"] if n is None else n,
            step=DENOISE_STEP if step is None else step,
            directions=DEFAULTS["directions"] if directions is None else directions,
            table=table, threshold=threshold, rule="hard" if rule is None else rule,
            k=DENOISE_PICK_K if k is None else k, level=level, exempt=exempt, colour=colour,
            clip=clip, guide=guide, stages=DEFAULTS["stages"] if stages is None else stages,
            weighted=False if weighted is None else weighted,
            candidates="directions" if candidates is None else candidates,
            first_stage="directions" if first_stage is None else first_stage,
            choice="energy" if choice is None else choice, progress=progress,
            return_details=return_details, threads=threads)
    for name, value in (("n", n), ("step", step), ("directions", directions), ("table", table),
                        ("threshold", threshold), ("rule", rule), ("k", k), ("level", level),
                        ("exempt", exempt), ("guide", guide), ("weighted", weighted),
                        ("candidates", candidates), ("first_stage", first_stage),
                        ("choice", choice)):
        if value is not None:
            raise ValueError(f"{name} goes with method='patches' (a grouped method's stages "
                             f"take hard= and wiener=, see group_settings)")
    if _progress_kind(progress) != "none":
        raise ValueError("progress goes with method='patches'")
    return _denoise_groups(image, sigma, method, stages, hard, wiener, colour, clip,
                           return_details, threads)


def _denoise_patches(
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
    """The patch method of :func:`denoise`, its options filled."""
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
    parameters = {"method": "patches", "n": _given_shape(n, shape),
                  "step": _given_shape(step, steps),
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
