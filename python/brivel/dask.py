# SPDX-License-Identifier: BSD-3-Clause
"""Denoising and approximation of pictures held as Dask arrays, chunk by chunk, with the
same bits as the in-memory calls on the whole picture.

Import it as ``import brivel.dask`` (it needs Dask; the rest of the package does not).

Every output chunk is computed from a tile of the picture around it: the patches of the
whole picture's grid that reach the chunk (for two stages, those that reach the patches that
reach it), cut from a tile that starts at a patch position of that grid and ends at one, or
at the picture's far edge. On such a tile the in-memory call finds exactly those patches,
at the same places, so every pixel of the chunk takes the same patches, in the same order,
with the same running counts: the chunk's values are the whole picture's, bit for bit,
whatever the chunking. The tiles come from Dask's own overlap machinery (``map_overlap``
with the depth the patches need), chunks smaller than that depth are merged first.
"""

from __future__ import annotations

from typing import Any, Tuple

import numpy as np

from . import _arguments as arguments
from ._experiments import approximate as _approximate
from ._experiments import denoise as _denoise
from ._patches import _positions


def _tile(start: int, stop: int, length: int, side: int, step: int,
          reach: int) -> Tuple[int, int]:
    """The tile [first, last) along one axis whose patches are those of the whole axis's grid
    that reach [start - reach, stop + reach): from the first such patch's start to the last
    one's end (the far edge for the grid's last patch)."""
    count = _positions(length, side, step)

    def top(r: int) -> int:
        return length - side if r == count - 1 else r * step

    low, high = max(0, start - reach), min(length, stop + reach)
    # The first patch ends after low (r * step + side > low), the last starts before high.
    first = min(0 if low < side else (low - side) // step + 1, count - 1)
    last = count - 1 if top(count - 1) < high else min(count - 2, (high - 1) // step)
    return top(first), top(last) + side


def _overlap_call(array: Any, compute, shape: Tuple[int, int], steps: Tuple[int, int],
                  stages: int) -> Any:
    import dask.array as da

    if array.ndim not in (2, 3):
        raise ValueError(f"image must be (H, W) or (H, W, C); got shape {array.shape}")
    height, width = array.shape[:2]
    if height < shape[0] or width < shape[1]:
        raise ValueError(f"the image ({height}-by-{width}) is smaller than a patch "
                         f"({arguments.shape_text(shape)})")
    reach = [(side - 1) * (stages - 1) for side in shape]
    depth = [side - 1 + r for side, r in zip(shape, reach)]
    # map_overlap needs chunks at least as large as the depth: merge smaller ones, to four
    # patches at least, so that the halos do not outweigh the chunks.
    chunks = list(array.chunks)
    for axis in (0, 1):
        if min(chunks[axis]) >= depth[axis]:
            continue
        need = max(depth[axis], 4 * shape[axis])
        merged, run = [], 0
        for size in chunks[axis]:
            run += size
            if run >= need:
                merged.append(run)
                run = 0
        if run:  # the rest joins the last merged chunk
            if merged:
                merged[-1] += run
            else:
                merged.append(run)
        chunks[axis] = tuple(merged)
    if array.ndim == 3:
        chunks[2] = (array.shape[2],)  # colour transforms mix the channels
    array = array.rechunk(tuple(chunks))

    offsets = [np.concatenate([[0], np.cumsum(sizes)]).astype(int) for sizes in array.chunks[:2]]

    def block(values, block_info=None):
        i, j = block_info[None]["chunk-location"][:2]
        y0, y1 = int(offsets[0][i]), int(offsets[0][i + 1])
        x0, x1 = int(offsets[1][j]), int(offsets[1][j + 1])
        # Where this block's data start: the depth before it, but for the first block.
        top = y0 - depth[0] if i > 0 else 0
        left = x0 - depth[1] if j > 0 else 0
        ty0, ty1 = _tile(y0, y1, height, shape[0], steps[0], reach[0])
        tx0, tx1 = _tile(x0, x1, width, shape[1], steps[1], reach[1])
        # The call copies the tile once into its own layout; the chunk's part of its result is
        # copied out so that the tile-sized result goes as soon as the call is done.
        out = compute(values[ty0 - top:ty1 - top, tx0 - left:tx1 - left])
        return np.ascontiguousarray(out[y0 - ty0:y1 - ty0, x0 - tx0:x1 - tx0])

    axes_depth = {0: depth[0], 1: depth[1]}
    if array.ndim == 3:
        axes_depth[2] = 0
    return da.map_overlap(block, array, depth=axes_depth, boundary="none", trim=False,
                          chunks=array.chunks, dtype=np.float64,
                          meta=np.empty((0,) * array.ndim, dtype=np.float64))


def denoise(image: Any, sigma: Any, **options: Any) -> Any:
    """:func:`brivel.denoise` of a Dask array (or of anything ``dask.array.asarray`` takes),
    chunk by chunk: a lazy Dask array of float64, equal bit for bit to ``brivel.denoise`` of
    the whole picture with the same options.

    Parameters
    ----------
    image : dask.array.Array or array_like
        ``(H, W)`` or ``(H, W, C)``; every channel is taken whole along C.
    sigma : float or sequence of float
        The noise level, as for :func:`brivel.denoise`; it must be given (an estimate from the
        whole picture is not a chunk's).
    **options
        :func:`brivel.denoise`'s keyword options, but for ``guide`` and ``return_details``.

    Returns
    -------
    dask.array.Array
        The denoised picture, lazy; ``.compute()`` it, or store it (``.to_zarr``, ...).

    Raises
    ------
    ValueError
        For no sigma, a guide, details asked for, a picture smaller than a patch.

    Examples
    --------
    >>> import numpy as np, dask.array as da, brivel, brivel.dask
    >>> picture = np.random.default_rng(0).normal(100, 20, (300, 260))
    >>> lazy = brivel.dask.denoise(da.from_array(picture, chunks=(70, 90)), 20)
    >>> bool(np.array_equal(lazy.compute(), brivel.denoise(picture, 20)))
    True
    """
    import dask.array as da

    if sigma is None:
        raise ValueError("give sigma: an estimate from one chunk is not the picture's")
    for name in ("guide", "return_details"):
        if options.get(name):
            raise ValueError(f"{name} is not taken by brivel.dask.denoise")
    shape = arguments.patch_shape(options.get("n", 8), "n")
    steps = arguments.patch_steps(options.get("step", 1), shape, "step")
    stages = arguments.positive_int(options.get("stages", 1), "stages")
    array = da.asarray(image)
    if np.iscomplexobj(np.empty(0, dtype=array.dtype)):
        raise TypeError("image must be real")
    return _overlap_call(array.astype(np.float64),
                         lambda tile: _denoise(tile, sigma, **options), shape, steps, stages)


def approximate(image: Any, n: Any, k: Any, **options: Any) -> Any:
    """The picture of :func:`brivel.approximate` with `k` coefficients a patch, of a Dask
    array, chunk by chunk: equal bit for bit to ``brivel.approximate(image, n, k=k,
    ...).picture`` of the whole picture. (A ``budget`` ranks the whole picture and is not
    taken.)

    Examples
    --------
    >>> import numpy as np, dask.array as da, brivel, brivel.dask
    >>> picture = np.random.default_rng(1).normal(100, 20, (130, 150))
    >>> lazy = brivel.dask.approximate(da.from_array(picture, chunks=(50, 40)), 8, 6)
    >>> bool(np.array_equal(lazy.compute(), brivel.approximate(picture, 8, k=6).picture))
    True
    """
    import dask.array as da

    for name in ("budget", "guide"):
        if options.get(name) is not None:
            raise ValueError(f"{name} is not taken by brivel.dask.approximate")
    shape = arguments.patch_shape(n, "n")
    return _overlap_call(da.asarray(image).astype(np.float64),
                         lambda tile: _approximate(tile, n, k=k, **options).picture, shape,
                         shape, 1)


__all__ = ["denoise", "approximate"]
