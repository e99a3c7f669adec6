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

Nothing fails half-way for the caller's arguments: every option is checked when the call is
made (by the in-memory call on a picture of one patch), and so are the picture's values, in
one pass over its chunks before the lazy result is returned, with positions in the whole
picture. A store written with :func:`to_zarr` is complete or absent: the result goes to a
store of a temporary name, renamed once every chunk is written, removed if the computation
fails or is interrupted.
"""

from __future__ import annotations

import os
import shutil
import uuid
from typing import Any

from . import _arguments as arguments
from ._approximate import approximate as _approximate
from . import _core
from ._denoise import DEFAULTS
from ._denoise import denoise as _denoise
from ._stores import _abandon, _GuardedStore
from ._tiles import _chunked


_IMAGE = """
    Parameters
    ----------
    image : dask.array.Array, zarr.Array, numpy.memmap or array_like
        ``(H, W)`` or ``(H, W, C)``, real; every channel is taken whole along C. A Dask
        array is cut into tiles by Dask's overlap of its chunks. Storage sliced like an
        array (a zarr array, a memmap of a file, a TIFF opened as zarr, an HDF5 dataset) is
        read tile by tile by the task that needs it, at most `tiles_at_once` tiles in a
        process at a time: the memory then follows the tiles, whatever the picture's size.
        Anything else is taken as one Dask array (``dask.array.asarray``)."""

_TILING = """
    chunks : optional
        The output's chunks (as ``dask.array`` takes them). By default a Dask array's own,
        and for storage whole multiples of its chunks, about 2048 by 2048 a tile.
    tiles_at_once : int, optional
        For storage: how many tiles a process holds at once (default 2; brivel's own
        threads work inside each tile)."""


def denoise(image: Any, sigma: Any, *, chunks: Any = None, tiles_at_once: Any = None,
            **options: Any) -> Any:
    """:func:`brivel.denoise` of a picture too large for memory, chunk by chunk: a lazy Dask
    array of float64, equal bit for bit to ``brivel.denoise`` of the whole picture with the
    same options.
{image}
    sigma : float or sequence of float
        The noise level, as for :func:`brivel.denoise`; it must be given (an estimate from the
        whole picture is not a chunk's).{tiling}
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
    if sigma is None:
        raise ValueError("give sigma: an estimate from one chunk is not the picture's")
    if options.get("guide") is not None:
        raise ValueError("guide is not taken by brivel.dask.denoise")
    if options.get("return_details") is not None and options["return_details"] is not False:
        raise ValueError("return_details is not taken by brivel.dask.denoise")
    if options.get("method", "groups") != "patches":
        return _denoise_groups_lazily(image, sigma, chunks, tiles_at_once, options)
    n, step = options.get("n"), options.get("step")
    shape = arguments.patch_shape(DEFAULTS["n"] if n is None else n, "n")
    steps = arguments.patch_steps(DEFAULTS["step"] if step is None else step, shape, "step")
    stages = arguments.positive_int(options.get("stages") or 1, "stages")
    checked = {name: value for name, value in options.items() if name != "progress"}
    return _chunked(image, lambda tile, part: _denoise(tile, sigma, **options),
                    lambda probe: _denoise(probe, sigma, **checked), shape, steps, stages,
                    chunks, tiles_at_once, options.get("colour"))


def _denoise_groups_lazily(image: Any, sigma: Any, chunks: Any, tiles_at_once: Any,
                           options: dict) -> Any:
    """A grouped method's tiles: every chunk with the halo its pixels depend on, each a call
    of the core on that part of the picture, which gives the chunk as the whole picture's
    call does."""
    import numpy as np

    from ._denoised import _clip_range
    from ._groups import _group_bound, _groups_of
    from ._groups import _group_options
    from ._pictures import _from_colour_space, _to_colour_space

    shape = tuple(getattr(image, "shape", ()))
    channels = shape[2] if len(shape) == 3 else 0
    # Every option checked as the in-memory call checks it, on a picture of the largest
    # patch.
    _denoise(np.zeros((32, 32, channels) if channels else (32, 32)), sigma, **options)
    method = options.get("method", "groups")
    given = options.get("colour")
    colour = str(given) if given is not None else "opponent" if channels == 3 else "none"
    sigmas = np.atleast_1d(np.asarray(sigma, dtype=np.float64))
    if sigmas.size == 1 and channels:
        sigmas = np.full(channels, float(sigmas[0]))
    level = float(np.max(sigmas))

    def core_options() -> Any:
        return _group_options(method, level, options.get("stages"), options.get("hard"),
                              options.get("wiener"))

    stages = core_options()
    side = int(max(stages.hard.patch, stages.wiener.patch if stages.stages == 2 else 1))
    bounds = _clip_range(options.get("clip"))
    space = "opponent" if colour == "opponent" else None

    def compute(tile: Any, part: list) -> Any:
        work = _to_colour_space(np.asarray(tile, dtype=np.float64), space)
        result = _from_colour_space(
            _groups_of(work, sigmas, colour, core_options(), options.get("threads"), part),
            space)
        return result if bounds is None else np.clip(result, bounds[0], bounds[1])

    return _chunked(image, compute, lambda probe: None, (side, side), (1, 1), 1, chunks,
                    tiles_at_once, None, halo=int(_core.group_halo(stages)),
                    bound=_group_bound(stages, colour))


def approximate(image: Any, n: Any, k: Any, *, chunks: Any = None, tiles_at_once: Any = None,
                **options: Any) -> Any:
    """The picture of :func:`brivel.approximate` with `k` coefficients a patch, of a picture
    too large for memory, chunk by chunk: equal bit for bit to ``brivel.approximate(image,
    n, k=k, ...).picture`` of the whole picture. (A ``budget`` ranks the whole picture and
    is not taken.)
{image}
    n : int or (int, int)
        The patch size.
    k : int
        The coefficients kept in every patch.{tiling}
    **options
        :func:`brivel.approximate`'s keyword options, but for ``budget`` and ``guide``.

    Returns
    -------
    dask.array.Array
        The approximated picture, lazy.

    Examples
    --------
    >>> import numpy as np, dask.array as da, brivel, brivel.dask
    >>> picture = np.random.default_rng(1).normal(100, 20, (130, 150))
    >>> lazy = brivel.dask.approximate(da.from_array(picture, chunks=(50, 40)), 8, 6)
    >>> bool(np.array_equal(lazy.compute(), brivel.approximate(picture, 8, k=6).picture))
    True
    """
    for name in ("budget", "guide"):
        if options.get(name) is not None:
            raise ValueError(f"{name} is not taken by brivel.dask.approximate")
    shape = arguments.patch_shape(n, "n")

    def compute(tile: Any, part: Any = None) -> Any:
        return _approximate(tile, n, k=k, **options).picture

    return _chunked(image, compute, compute, shape, shape, 1, chunks, tiles_at_once,
                    options.get("colour"))


def to_zarr(array: Any, path: Any, *, overwrite: bool = False, **options: Any) -> None:
    """Computes a lazy result into a zarr store at `path` (a local directory) that is
    complete or absent: it is written under a temporary name beside `path` and renamed to
    `path` once every chunk is written; if the computation fails or is interrupted (Ctrl-C),
    the temporary store is removed and `path` is left as it was. (Tasks still running on
    other processes of a cluster when the computation fails may write a few chunks into a
    directory of that temporary name, ``.NAME.incomplete-...``, after it is removed: it is
    never taken for the result.) A result of uneven chunks is stored in even ones.

    Parameters
    ----------
    array : dask.array.Array
        What :func:`denoise` or :func:`approximate` gives (any Dask array).
    path : str or os.PathLike
        The store to make, a directory that must not exist unless `overwrite`.
    overwrite : bool, optional
        Replace a store already at `path` (only once the new one is complete).
    **options
        Passed on to ``dask.array.Array.to_zarr`` (``compute`` excepted).

    Examples
    --------
    >>> import os, tempfile, numpy as np, dask.array as da, zarr, brivel, brivel.dask
    >>> picture = np.random.default_rng(0).normal(100, 20, (200, 180))
    >>> where = os.path.join(tempfile.mkdtemp(), "out.zarr")
    >>> brivel.dask.to_zarr(brivel.dask.denoise(da.from_array(picture, chunks=90), 20), where)
    >>> bool(np.array_equal(zarr.open(where, mode="r")[:], brivel.denoise(picture, 20)))
    True
    """
    if "compute" in options:
        raise ValueError("to_zarr computes the store itself: compute is not taken")
    target = os.fspath(path)
    if not isinstance(target, str):
        raise TypeError(f"path must be a local directory's name; got {path!r}")
    if os.path.lexists(target) and not overwrite:
        raise FileExistsError(f"{target} exists: give overwrite=True to replace it")
    parent, base = os.path.split(os.path.abspath(target))
    temporary = os.path.join(parent, f".{base}.incomplete-{uuid.uuid4().hex}")
    if any(len(set(sizes[:-1])) > 1 or (len(sizes) > 1 and sizes[-1] > sizes[0])
           for sizes in array.chunks):
        array = array.rechunk(tuple(sizes[0] for sizes in array.chunks))
    try:
        array.to_zarr(_GuardedStore(temporary), **options)
    except BaseException:
        _abandon(temporary)
        raise
    if os.path.lexists(target):
        shutil.rmtree(target)
    os.replace(temporary, target)


for _call in (denoise, approximate):
    _call.__doc__ = (_call.__doc__ or "").replace("{image}", _IMAGE).replace("{tiling}", _TILING)

__all__ = ["denoise", "approximate", "to_zarr"]
