# SPDX-License-Identifier: BSD-3-Clause
"""A slow, plain NumPy reference of the two-stage BM3D denoiser, grey pictures only.

Written from the published descriptions of the method, for the study to check other
denoisers against, not for speed: every reference patch's group is made, transformed,
shrunk, transformed back and pasted with its weight, exactly as the papers say, with
NumPy doing the same step for many groups at once.

- Stage 1, the basic estimate: every ``step``-th patch of the noisy picture is a reference;
  the patches of its search window nearest to it (squared distance over the number of
  pixels, at most ``tau_match``) make its group, as many as the largest power of two the
  matches allow, ``group_max`` at most; the group goes through the 2-D Bior1.5 transform of
  every patch (the filter bank at its own scale, see `patch_transform`) and the orthonormal
  Walsh-Hadamard transform across the patches; coefficients
  at or below ``threshold_3d * sigma`` are set to zero; the group comes back and every patch
  is pasted where it came from, weighted by the Kaiser window and by the group's weight, 1
  over the number of coefficients kept.
- Stage 2, the final estimate: the groups are found on the basic estimate; the same
  positions are taken from the noisy picture and from the basic estimate, both through the
  2-D DCT and the Walsh-Hadamard transform; the noisy group's coefficients are multiplied by
  the empirical Wiener gains ``B**2 / (B**2 + sigma**2)`` of the basic group's ``B``, and
  pasted with the Kaiser window and the weight 1 over the sum of the squared gains.

Both stages work on the picture padded symmetrically by the search window's half width, as
Lebrun's description does: reference patches cover the picture itself (the last row and
column of patches always among them), the search windows reach into the padding, and the
estimate is cut back to the picture. The basic estimate is padded afresh for stage 2.

Colour (not done here): the published colour variant turns the picture into an opponent
colour space (luma and two chroma channels), matches blocks on the luma alone and filters
the three channels with those same groups, each with the sigma its channel carries after
the colour transform; the groups of `_groups` would be computed once from the luma and the
filters of `_hard_groups` and `_wiener_groups` run per channel, with the weights summed over
the channels before pasting.

References
----------
K. Dabov, A. Foi, V. Katkovnik and K. Egiazarian, "Image denoising by sparse 3-D
transform-domain collaborative filtering", IEEE Trans. Image Processing 16(8), 2007.
M. Lebrun, "An analysis and implementation of the BM3D image denoising method", Image
Processing On Line 2, 2012.
"""
import dataclasses
from dataclasses import dataclass
from functools import lru_cache

import numpy as np
import pywt
import scipy.fft
import scipy.linalg

# How many reference patches go through the transforms at once; only memory depends on it.
CHUNK = 1024


@dataclass(frozen=True)
class StageSettings:
    """The parameters of one stage.

    Attributes
    ----------
    patch : int
        Side of the square patches, k.
    transform : str
        The 2-D transform of every patch: 'bior1.5' (side a power of two) or 'dct'.
    group_max : int
        The most patches in a group, N, a power of two.
    step : int
        Step between reference patches, p, in both directions.
    search : int
        Half width of the search window: the window is ``2 * search + 1`` pixels square,
        centred on the reference patch's corner.
    tau_match : float
        Largest distance ``||P - Q||**2 / patch**2`` of a patch to the reference.
    threshold_2d : float
        Stage 1's matching: 0 compares the noisy patches' pixels; above 0 compares their 2-D
        coefficients with those at or below ``threshold_2d * sigma`` set to zero (the
        paper's lambda_2D).
    threshold_3d : float
        Stage 1's hard threshold on the group's coefficients, in units of sigma (lambda_3D).
    kaiser_beta : float
        Shape of the Kaiser window every pasted patch is weighted by.
    group_transform : str
        The transform across a group: 'walsh-hadamard' or 'haar' (the dyadic Haar wavelet),
        both orthonormal.
    unit_rows : bool
        Scale the 2-D transform's rows to norm 1 (see `patch_transform`); only 'bior1.5'
        changes.
    """

    patch: int
    transform: str
    group_max: int
    step: int
    search: int
    tau_match: float
    threshold_2d: float = 0.0
    threshold_3d: float = 2.7
    kaiser_beta: float = 2.0
    group_transform: str = "walsh-hadamard"
    unit_rows: bool = False


@dataclass(frozen=True)
class Settings:
    """Both stages' parameters: `hard` (the basic estimate) and `wiener` (the final one)."""

    hard: StageSettings
    wiener: StageSettings


def published_settings(sigma):
    """The published parameters at noise level `sigma` (on 0..255).

    Lebrun's (IPOL 2012) values, with the paper's transforms and threshold in stage 1:

    - stage 1: 8-by-8 patches through Bior1.5 at the filter bank's own scale, at most 16
      patches a group, a reference every 3 pixels, hard threshold 2.7 sigma (lambda_3D),
      matching on the noisy pixels (no lambda_2D prefilter) within tau_match 2500, 5000
      above sigma 40;
    - stage 2: 2-D DCT, 8-by-8 patches, 12 by 12 above sigma 40, at most 32 patches a
      group, a reference every 3 pixels, matching on the basic estimate within tau_match
      400, 3500 above sigma 40;
    - both: the Walsh-Hadamard transform across a group, a 33-by-33 search window (half
      width 16), a Kaiser window of beta 2, the picture padded symmetrically by 16.

    The paper's own choices where they differ (a 39-by-39 window, the dyadic Haar transform
    across a group, the lambda_2D = 2 prefilter above sigma 40), and Bior1.5 rows scaled to
    unit norm, are fields of `StageSettings`.
    """
    sigma = float(sigma)
    if not np.isfinite(sigma) or sigma < 0:
        raise ValueError(f"sigma must be a finite number >= 0, got {sigma!r}")
    high = sigma > 40
    hard = StageSettings(patch=8, transform="bior1.5", group_max=16, step=3, search=16,
                         tau_match=5000.0 if high else 2500.0, threshold_2d=0.0,
                         threshold_3d=2.7)
    wiener = StageSettings(patch=12 if high else 8, transform="dct", group_max=32, step=3,
                           search=16, tau_match=3500.0 if high else 400.0)
    return Settings(hard=hard, wiener=wiener)


# --- Transforms ---------------------------------------------------------------------------

@lru_cache(maxsize=None)
def patch_transform(name, k, unit_rows=False):
    """The 1-D transform whose separable product transforms a k-by-k patch.

    Returns ``(forward, inverse)``, two k-by-k matrices: a patch P has the coefficients
    ``forward @ P @ forward.T`` and comes back as ``inverse @ C @ inverse.T``.

    'dct' is the orthonormal DCT-II. 'bior1.5' is PyWavelets' Bior1.5 analysis filter bank
    (the 10-tap low-pass, the 2-tap high-pass) taken to its last level, log2 k levels, with
    periodic extension, which keeps k coefficients for k samples; its inverse is the
    synthesis filter bank (perfect reconstruction, checked here). The bank's own scale is
    kept: the low-pass sums to sqrt(2) and the high-pass has norm 1, so a flat patch's
    first coefficient and the finest details are as in an orthonormal transform, while the
    coarser details' rows have norms a little above 1 (about 1.06 and 1.03 at k = 8) and
    white noise of sigma leaves a little more than sigma on them. That is the published
    stage's frame; `unit_rows` scales every row to norm 1 instead (and the inverse's columns
    by the same factors), so that white noise of sigma has exactly sigma on every
    coefficient.
    """
    if name == "dct":
        forward = scipy.fft.dct(np.eye(k), type=2, norm="ortho", axis=0)
        inverse = forward.T
    elif name == "bior1.5":
        levels = int(round(np.log2(k))) if k >= 1 else 0
        if k < 2 or 2 ** levels != k:
            raise ValueError(f"patch must be a power of two for 'bior1.5', got {k}")
        forward = np.empty((k, k))
        inverse = np.empty((k, k))
        sizes = [len(c) for c in _wavedec(np.zeros(k), "bior1.5", levels)]
        for i in range(k):
            unit = np.zeros(k)
            unit[i] = 1.0
            forward[:, i] = np.concatenate(_wavedec(unit, "bior1.5", levels))
            coefficients = np.split(unit, np.cumsum(sizes)[:-1])
            inverse[:, i] = pywt.waverec(coefficients, "bior1.5", mode="periodization")
        if not np.allclose(inverse @ forward, np.eye(k), rtol=0, atol=1e-12):
            raise AssertionError("the Bior1.5 filter bank does not reconstruct perfectly")
    else:
        raise ValueError(f"transform must be 'bior1.5' or 'dct', got {name!r}")
    if unit_rows:
        norms = np.sqrt((forward ** 2).sum(axis=1))
        forward, inverse = forward / norms[:, None], inverse * norms[None, :]
    return _frozen(forward), _frozen(inverse)


def _wavedec(x, wavelet, levels):
    import warnings
    with warnings.catch_warnings():
        # Every level of an 8-sample signal wraps the 10-tap filter round: that is the
        # periodic transform meant here, not a mistake.
        warnings.simplefilter("ignore", UserWarning)
        return pywt.wavedec(x, wavelet, mode="periodization", level=levels)


@lru_cache(maxsize=None)
def group_transform(name, n):
    """The orthonormal n-by-n transform across a group of n patches (n a power of two)."""
    if n < 1 or n & (n - 1):
        raise ValueError(f"group size must be a power of two, got {n}")
    if name == "walsh-hadamard":
        return _frozen(scipy.linalg.hadamard(n) / np.sqrt(n))
    if name == "haar":
        if n == 1:
            return _frozen(np.ones((1, 1)))
        levels = int(round(np.log2(n)))
        rows = [np.concatenate(pywt.wavedec(unit, "haar", mode="periodization", level=levels))
                for unit in np.eye(n)]
        return _frozen(np.array(rows).T)
    raise ValueError(f"group_transform must be 'walsh-hadamard' or 'haar', got {name!r}")


def _frozen(a):
    a = np.ascontiguousarray(a, dtype=np.float64)
    a.setflags(write=False)
    return a


def kaiser_window(k, beta):
    """The k-by-k separable Kaiser window of shape `beta`."""
    w = np.kaiser(k, beta)
    return np.outer(w, w)


def _forward_3d(groups, forward, across):
    """(m, n, k, k) groups of patches to their 3-D coefficients."""
    c = forward @ groups @ forward.T
    return np.einsum("ij,mjab->miab", across, c, optimize=True)


def _inverse_3d(coefficients, inverse, across):
    c = np.einsum("ji,mjab->miab", across, coefficients, optimize=True)
    return inverse @ c @ inverse.T


# --- Block matching -----------------------------------------------------------------------

def _reference_positions(length, k, search, step):
    """Corners of the reference patches along one axis of the padded picture: every
    `step`-th from the picture's first pixel, and the last patch inside the picture."""
    last = search + length - k
    positions = list(range(search, last + 1, step))
    if positions[-1] != last:
        positions.append(last)
    return np.array(positions)


def _groups(features, rows, cols, s):
    """Block matching: every reference patch's group, as offsets in its search window.

    `features` is (Y, X, f): a vector for the patch at every corner of the padded picture;
    the distance of two patches is the squared distance of their vectors over ``s.patch**2``.
    Returns ``(order, size, offsets)``: for every reference (rows by cols), the indices into
    `offsets` (the search window's, row-major from (-search, -search)) by increasing
    distance, the reference first and ties in the window's row-major order, cut to
    ``group_max``; and the group's size, the largest power of two at most the number within
    ``tau_match`` and at most ``group_max``.
    """
    n = s.search
    offsets = [(dy, dx) for dy in range(-n, n + 1) for dx in range(-n, n + 1)]
    reference = features[np.ix_(rows, cols)]
    distance = np.empty((len(rows), len(cols), len(offsets)))
    for j, (dy, dx) in enumerate(offsets):
        candidate = features[np.ix_(rows + dy, cols + dx)]
        distance[:, :, j] = ((reference - candidate) ** 2).sum(axis=-1)
    distance /= s.patch ** 2
    within = (distance <= s.tau_match).sum(axis=-1)
    # The reference is always first in its group, even beside an identical patch.
    distance[:, :, offsets.index((0, 0))] = -1.0
    order = np.argsort(distance, axis=-1, kind="stable")[:, :, :s.group_max]
    within = np.maximum(within, 1)
    size = 2 ** np.floor(np.log2(np.minimum(within, s.group_max))).astype(int)
    return order, size, np.array(offsets)


def _patch_vectors(picture, k):
    """(Y, X, k*k): the pixels of the patch at every corner of `picture`."""
    view = np.lib.stride_tricks.sliding_window_view(picture, (k, k))
    return view.reshape(view.shape[0], view.shape[1], k * k)


def _thresholded_coefficients(picture, s, threshold):
    """(Y, X, k*k): the 2-D coefficients of every patch, those at or below `threshold` zero."""
    k = s.patch
    forward, _ = patch_transform(s.transform, k, s.unit_rows)
    view = np.lib.stride_tricks.sliding_window_view(picture, (k, k))
    out = np.empty(view.shape[:2] + (k * k,))
    for y in range(view.shape[0]):
        c = forward @ view[y] @ forward.T
        c[np.abs(c) <= threshold] = 0.0
        out[y] = c.reshape(view.shape[1], k * k)
    return out


# --- The stages ---------------------------------------------------------------------------

def _pad(picture, n):
    return np.pad(picture, n, mode="symmetric")


def _run_stage(noisy, guide, sigma, s, filter_groups, visit, prefilter=0.0):
    """Matches on `guide` (its patches' pixels, or with `prefilter` > 0 their 2-D
    coefficients, those at or below `prefilter` zero), filters groups of `noisy` and `guide`
    with `filter_groups`, pastes. `visit` permutes the reference patches (None: row by
    row)."""
    k, n = s.patch, s.search
    h, w = noisy.shape
    if h < k or w < k:
        raise ValueError(f"noisy must be at least {k} by {k} pixels, got {h} by {w}")
    noisy_p = _pad(noisy, n)
    guide_p = _pad(guide, n)
    rows = _reference_positions(h, k, n, s.step)
    cols = _reference_positions(w, k, n, s.step)
    if prefilter > 0:
        features = _thresholded_coefficients(guide_p, s, prefilter)
    else:
        features = _patch_vectors(guide_p, k)
    order, size, offsets = _groups(features, rows, cols, s)

    ref_y = np.repeat(rows, len(cols))
    ref_x = np.tile(cols, len(rows))
    order = order.reshape(len(rows) * len(cols), -1)
    size = size.ravel()
    every = np.arange(len(ref_y)) if visit is None else np.asarray(visit)
    if sorted(every.tolist()) != list(range(len(ref_y))):
        raise ValueError("visit must be a permutation of the reference patches")

    window = kaiser_window(k, s.kaiser_beta)
    noisy_view = np.lib.stride_tricks.sliding_window_view(noisy_p, (k, k))
    guide_view = np.lib.stride_tricks.sliding_window_view(guide_p, (k, k))
    hp, wp = noisy_p.shape
    pixel_rows, pixel_cols = np.meshgrid(np.arange(k), np.arange(k), indexing="ij")
    numerator = np.zeros(hp * wp)
    denominator = np.zeros(hp * wp)
    for start in range(0, len(every), CHUNK):
        chunk = every[start:start + CHUNK]
        # Groups of one size at a time, in the order visited.
        for m in np.unique(size[chunk]):
            refs = chunk[size[chunk] == m]
            py = ref_y[refs, None] + offsets[order[refs, :m], 0]
            px = ref_x[refs, None] + offsets[order[refs, :m], 1]
            estimates, weights = filter_groups(noisy_view[py, px], guide_view[py, px], sigma, s)
            place = ((py[:, :, None, None] + pixel_rows) * wp
                     + px[:, :, None, None] + pixel_cols).ravel()
            weighted = weights[:, None, None, None] * window
            numerator += np.bincount(place, (weighted * estimates).ravel(), hp * wp)
            denominator += np.bincount(place, np.broadcast_to(weighted, estimates.shape).ravel(),
                                       hp * wp)
    estimate = (numerator / np.where(denominator > 0, denominator, 1.0)).reshape(hp, wp)
    return estimate[n:n + h, n:n + w]


def _hard_groups(noisy, guide, sigma, s):
    """Stage 1's collaborative filter: hard thresholding in the 3-D transform domain.
    Returns the groups' estimates and their weights, 1 over the coefficients kept (1 when
    none is kept)."""
    forward, inverse = patch_transform(s.transform, s.patch, s.unit_rows)
    across = group_transform(s.group_transform, noisy.shape[1])
    c = _forward_3d(noisy, forward, across)
    keep = np.abs(c) > s.threshold_3d * sigma
    kept = keep.sum(axis=(1, 2, 3))
    weights = np.where(kept > 0, 1.0 / np.maximum(kept, 1), 1.0)
    return _inverse_3d(np.where(keep, c, 0.0), inverse, across), weights


def _wiener_groups(noisy, basic, sigma, s):
    """Stage 2's collaborative filter: the empirical Wiener gains of the basic estimate's
    group applied to the noisy group. Returns the estimates and their weights, 1 over the
    sum of the squared gains."""
    forward, inverse = patch_transform(s.transform, s.patch, s.unit_rows)
    across = group_transform(s.group_transform, noisy.shape[1])
    b = _forward_3d(basic, forward, across)
    power = b ** 2
    gains = power / (power + sigma ** 2) if sigma > 0 else np.ones_like(power)
    energy = (gains ** 2).sum(axis=(1, 2, 3))
    weights = np.where(energy > 0, 1.0 / np.where(energy > 0, energy, 1.0), 1.0)
    return _inverse_3d(gains * _forward_3d(noisy, forward, across), inverse, across), weights


def _checked(picture, name):
    picture = np.asarray(picture)
    if picture.ndim != 2:
        raise ValueError(f"{name} must be a 2-D grey picture, got shape {picture.shape}")
    if not np.issubdtype(picture.dtype, np.number) or np.iscomplexobj(picture):
        raise ValueError(f"{name} must hold real numbers, got {picture.dtype}")
    picture = picture.astype(np.float64)
    if not np.isfinite(picture).all():
        raise ValueError(f"{name} must be finite")
    return picture


def basic_estimate(noisy, sigma, *, settings=None, visit=None):
    """Stage 1 alone: the basic estimate by collaborative hard thresholding.

    Parameters and `settings` as in `bm3d`; `visit`, a permutation of the reference patches
    (row by row by default), only changes the order the groups are pasted in.
    """
    noisy = _checked(noisy, "noisy")
    settings = published_settings(sigma) if settings is None else settings
    s = settings.hard
    return _run_stage(noisy, noisy, float(sigma), s, _hard_groups, visit,
                      prefilter=s.threshold_2d * float(sigma))


def final_estimate(noisy, basic, sigma, *, settings=None, visit=None):
    """Stage 2 alone: the final estimate by collaborative Wiener filtering, guided by
    `basic` (the same shape as `noisy`)."""
    noisy = _checked(noisy, "noisy")
    basic = _checked(basic, "basic")
    if basic.shape != noisy.shape:
        raise ValueError(f"basic must have noisy's shape {noisy.shape}, got {basic.shape}")
    settings = published_settings(sigma) if settings is None else settings
    return _run_stage(noisy, basic, float(sigma), settings.wiener, _wiener_groups, visit)


def bm3d(noisy, sigma, *, settings=None):
    """Denoises a grey picture with BM3D's two stages.

    Parameters
    ----------
    noisy : (H, W) array
        The noisy picture, any real dtype, at least a patch's size; used as float64.
    sigma : float
        Standard deviation of the white Gaussian noise, on the picture's scale (the
        published parameters are for pictures on 0..255).
    settings : Settings, optional
        Both stages' parameters; by default ``published_settings(sigma)``. Change one with
        ``dataclasses.replace``.

    Returns
    -------
    (H, W) float64 array, the final estimate, not clipped.

    Example
    -------
    >>> rng = np.random.default_rng(0)
    >>> clean = np.tile(np.linspace(0, 255, 32), (32, 1))
    >>> out = bm3d(clean + rng.normal(0, 10, clean.shape), 10)
    >>> bool(np.abs(out - clean).mean() < 5)
    True
    """
    settings = published_settings(sigma) if settings is None else settings
    basic = basic_estimate(noisy, sigma, settings=settings)
    return final_estimate(noisy, basic, sigma, settings=settings)


def replace_stage(settings, stage, **changes):
    """`settings` with fields of one stage ('hard' or 'wiener') changed."""
    if stage not in ("hard", "wiener"):
        raise ValueError(f"stage must be 'hard' or 'wiener', got {stage!r}")
    return dataclasses.replace(settings, **{stage: dataclasses.replace(getattr(settings, stage),
                                                                       **changes)})
