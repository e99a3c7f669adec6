# SPDX-License-Identifier: BSD-3-Clause
"""The two experiments users run, as one call each: approximation from few coefficients, and
denoising by thresholding with cycle spinning; and the PSNR they are judged by."""

from __future__ import annotations

import functools
import importlib
import math
import sys
from typing import Any, Optional, SupportsFloat, SupportsIndex, Tuple
import typing

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core
from ._keep import keep
from ._patches import _positions, patches, unpatch
from ._tables import direction_table, row_major_indices, table_digest
from ._transforms import backward, forward, pick_dir

# denoise's defaults: the best mean PSNR gain over the sample photographs of scikit-image at
# sigma 10, 20 and 30 among hard thresholds 2.3 to 4 sigma, soft ones 0.8 to 2 sigma, steps
# 1, 2 and 4 and Pick_Dir counts 4, 8 and 16 (chosen on the pictures the study reports).
DENOISE_THRESHOLD = 3.3
# The first stage's threshold of two stages: the best of 3.3 and 3.8 sigma, with and without
# weights, on the study's photographs at sigma 20 (its held-out photographs took no part).
TWO_STAGE_THRESHOLD = 3.8
DENOISE_STEP = 1
DENOISE_PICK_K = 8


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


def psnr(reference: ArrayLike, image: ArrayLike, peak: Optional[SupportsFloat] = None) -> float:
    """Peak signal-to-noise ratio of `image` against `reference`, in dB.

    Parameters
    ----------
    reference, image : array_like
        Real pictures of the same shape, not empty.
    peak : float, optional
        The largest possible value, > 0: by default 1 when the reference lies within [0, 1],
        255 when it lies within [0, 255], and its range (max - min) otherwise (NaN ignored).

    Returns
    -------
    float
        ``20 log10(peak) - 10 log10(mean((image - reference)**2))``: ``inf`` for equal
        pictures, ``-inf`` when the error is infinite, NaN when a value is NaN.

    Raises
    ------
    ValueError
        For pictures of different shapes or empty ones, a peak that is not > 0, or a
        reference whose range is 0 outside [0, 255] with no peak given.
    TypeError
        For complex pictures, or values that cannot be read as numbers.

    Notes
    -----
    The Octave and MATLAB helper ``brivel_psnr`` has the same definition.

    Examples
    --------
    >>> import brivel
    >>> round(brivel.psnr([[0.0, 1.0]], [[0.0, 0.9]]), 2)
    23.01
    """
    ref = arguments.as_values(reference, "reference")
    img = arguments.as_values(image, "image")
    for array, name in ((ref, "reference"), (img, "image")):
        if np.iscomplexobj(array):
            raise TypeError(f"{name} must be real")
    if ref.shape != img.shape:
        raise ValueError(f"reference and image differ in shape: {ref.shape} and {img.shape}")
    if ref.size == 0:
        raise ValueError("reference and image are empty")
    if peak is not None:
        value = arguments.real_number(peak, "peak")
        if not value > 0:
            raise ValueError(f"peak must be > 0; got {value}")
    with np.errstate(over="ignore", invalid="ignore"):
        error = float(np.mean((img - ref) ** 2))
    if error == 0:
        return math.inf
    if peak is None:
        value = _peak_of(ref, None)
    if math.isnan(error):
        return math.nan
    if math.isinf(error):
        return -math.inf
    return 20.0 * math.log10(value) - 10.0 * math.log10(error)


def _peak_of(reference: npt.NDArray[np.float64], peak: Optional[SupportsFloat]) -> float:
    """The peak of a PSNR or an SSIM: the one given (> 0), else 1 for a reference within
    [0, 1], 255 within [0, 255], its range otherwise."""
    if peak is not None:
        value = arguments.real_number(peak, "peak")
        if not value > 0:
            raise ValueError(f"peak must be > 0; got {value}")
        return value
    numbers = reference[~np.isnan(reference)]
    low, high = (float(numbers.min()), float(numbers.max())) if numbers.size else (
        math.nan, math.nan)
    if low >= 0 and high <= 1:
        return 1.0
    if low >= 0 and high <= 255:
        return 255.0
    value = high - low
    if not value > 0:
        raise ValueError(f"the reference's range is {value} (outside [0, 255]): give the peak")
    return value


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
    ``weighted``, ``sigma`` (every channel's), ``sigma_estimated``, ``version``."""


def denoise(
    image: ArrayLike,
    sigma: Any = None,
    *,
    n: Any = 8,
    step: Any = DENOISE_STEP,
    directions: SupportsIndex = 8,
    table: Optional[ArrayLike] = None,
    threshold: Optional[SupportsFloat] = None,
    rule: str = "hard",
    k: SupportsIndex = DENOISE_PICK_K,
    level: Optional[SupportsFloat] = None,
    exempt: Optional[SupportsIndex] = None,
    colour: Optional[str] = None,
    clip: Optional[Tuple[SupportsFloat, SupportsFloat]] = None,
    guide: Optional[ArrayLike] = None,
    stages: SupportsIndex = 1,
    weighted: bool = False,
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
    if threshold is None:
        threshold = TWO_STAGE_THRESHOLD if stage_count == 2 else DENOISE_THRESHOLD
    factor = arguments.non_negative(threshold, "threshold")
    if math.isinf(factor):
        raise ValueError("threshold must be a finite number >= 0; got inf")
    rules = {"hard": 3, "soft": 4, "wiener": 5}
    if not isinstance(rule, str) or rule not in rules:
        raise ValueError(f"rule must be 'hard', 'soft' or 'wiener'; got {rule!r}")
    if not isinstance(weighted, (bool, np.bool_)):
        raise TypeError(f"weighted must be True or False; got {weighted!r}")
    if rule == "wiener" and guide is None:
        raise ValueError("rule 'wiener' needs a guide (or stages=2)")
    if stage_count == 2 and (rule != "hard" or guide is not None):
        raise ValueError("two stages take rule 'hard' and make their own guide")
    passes_level = arguments.level(level)
    exempt_count = 1 if exempt is None else arguments.non_negative_int(exempt, "exempt")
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
    _check_permutations(scan_table)
    channel_guides = _guide_channels(guide, picture, shape, colour)
    work = _to_colour_space(picture, colour)
    if sigmas is None:
        from ._measures import estimate_sigma
        sigmas = np.atleast_1d(np.asarray(estimate_sigma(work), dtype=np.float64))
    # The core works on the picture in the modules' column-major layout, with their table of
    # column-major pixel numbers, so that both hosts paste in one order: the same bits.
    core_table = row_major_indices(scan_table, shape[::-1]).astype(np.float64) + 1.0
    results, picked = [], []
    work_channels = _channels(work)
    report, finish = _progress(progress, len(work_channels))
    for c, channel in enumerate(work_channels):
        sigma_c = float(sigmas[c])
        code = 6 if stage_count == 2 else rules[rule]
        value = sigma_c if code == 5 else factor * sigma_c
        channel_guide = channel_guides[c] if channel_guides else None
        out = _core.denoise(np.ascontiguousarray(channel), core_table, *shape, *steps, scored,
                            passes_level, code, value, float(exempt_count),
                            arguments.threads(threads),
                            None if channel_guide is None else np.ascontiguousarray(
                                channel_guide),
                            sigma_c, int(bool(weighted)),
                            None if report is None else functools.partial(report, c))
        results.append(out)
        if return_details:
            picked_on = channel if channel_guide is None else channel_guide
            if stage_count == 2:
                first = _core.denoise(np.ascontiguousarray(channel), core_table, *shape,
                                      *steps, scored, passes_level, 3, value,
                                      float(exempt_count), arguments.threads(threads), None,
                                      0.0, int(bool(weighted)))
                picked_on = first
            picked.append(pick_dir(patches(picked_on, shape, steps), scan_table, scored, level,
                                   threads=threads))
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
                  "weighted": bool(weighted), "sigma": [float(s) for s in sigmas],
                  "sigma_estimated": sigma is None, "version": _version()}
    return Denoised(result, np.stack(picked) if picture.ndim == 3 else picked[0], sigmas,
                    parameters)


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


def _check_permutations(table: npt.NDArray[np.int64]) -> None:
    ordered = np.sort(table, axis=1)
    bad = np.flatnonzero(np.any(ordered != np.arange(table.shape[1]), axis=1))
    if bad.size:
        raise ValueError(f"row {int(bad[0])} of the table is not a permutation of the pixels")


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


def _to_colour_space(picture: npt.NDArray[np.float64], colour: Optional[str]):
    if colour is None:
        return picture
    if colour != "opponent":
        raise ValueError(f"colour must be None, 'none' or 'opponent'; got {colour!r}")
    from ._measures import to_opponent
    return to_opponent(picture)


def _from_colour_space(picture: npt.NDArray[np.float64], colour: Optional[str]):
    if colour is None:
        return picture
    from ._measures import from_opponent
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
