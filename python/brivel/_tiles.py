# SPDX-License-Identifier: BSD-3-Clause
"""The tiles of brivel.dask: where each output chunk's tile lies on the whole picture's grid,
the tiles cut from Dask's overlap or read from storage a few at a time, the chunks Dask takes,
and the picture's values checked chunk by chunk before any output exists."""

from __future__ import annotations

import mmap
import os
import platform
import threading
import uuid
from typing import Any, Optional, Tuple

import numpy as np

from . import _arguments as arguments
from ._patches import _positions
from ._pictures import _raise_not_finite, _raise_too_large, _value_bound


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


class _Plan:
    """Where every output chunk's tile lies: the chunks along H and W (smaller ones merged so
    that no chunk is shorter than the halo), and for chunk (i, j) the tile of the whole
    picture's grid that gives it all its patches."""

    def __init__(self, shape: Tuple[int, ...], chunks: Any, patch: Tuple[int, int],
                 steps: Tuple[int, int], stages: int, halo: Optional[int] = None) -> None:
        self.height, self.width = shape[:2]
        if self.height < patch[0] or self.width < patch[1]:
            raise ValueError(f"the image ({self.height}-by-{self.width}) is smaller than a "
                             f"patch ({arguments.shape_text(patch)})")
        self.patch, self.steps, self.halo = patch, steps, halo
        if halo is None:
            self.reach = [(side - 1) * (stages - 1) for side in patch]
            self.depth = [side - 1 + r for side, r in zip(patch, self.reach)]
        else:
            # A call on a part of the picture: the chunk with `halo` pixels around it.
            self.reach = [halo, halo]
            self.depth = [halo, halo]
        # Overlapping needs chunks at least as large as the depth: merge smaller ones, to
        # four patches at least, so that the halos do not outweigh the chunks.
        merged_chunks = [self._merged(chunks[axis], axis) for axis in (0, 1)]
        if len(shape) == 3:
            merged_chunks.append((shape[2],))  # colour transforms mix the channels
        self.chunks = tuple(merged_chunks)
        self.offsets = [np.concatenate([[0], np.cumsum(sizes)]).astype(int)
                        for sizes in self.chunks[:2]]

    def _merged(self, sizes: Tuple[int, ...], axis: int) -> Tuple[int, ...]:
        if min(sizes) >= self.depth[axis]:
            return tuple(sizes)
        need = max(self.depth[axis], 4 * self.patch[axis])
        merged, run = [], 0
        for size in sizes:
            run += size
            if run >= need:
                merged.append(run)
                run = 0
        if run:  # the rest joins the last merged chunk
            if merged:
                merged[-1] += run
            else:
                merged.append(run)
        return tuple(merged)

    def chunk(self, i: int, j: int) -> Tuple[int, int, int, int]:
        """Chunk (i, j) as rows [y0, y1) and columns [x0, x1) of the picture."""
        return (int(self.offsets[0][i]), int(self.offsets[0][i + 1]),
                int(self.offsets[1][j]), int(self.offsets[1][j + 1]))

    def tile(self, i: int, j: int) -> Tuple[int, int, int, int]:
        """The tile [ty0, ty1) by [tx0, tx1) that chunk (i, j) is computed from."""
        y0, y1, x0, x1 = self.chunk(i, j)
        if self.halo is not None:
            h = self.halo
            return max(0, y0 - h), min(self.height, y1 + h), max(0, x0 - h), min(self.width,
                                                                               x1 + h)
        ty0, ty1 = _tile(y0, y1, self.height, self.patch[0], self.steps[0], self.reach[0])
        tx0, tx1 = _tile(x0, x1, self.width, self.patch[1], self.steps[1], self.reach[1])
        return ty0, ty1, tx0, tx1

    def cut(self, result: Any, i: int, j: int) -> Any:
        """Chunk (i, j)'s part of the result on its tile, copied so that the tile-sized
        result goes as soon as the call is done (a call on a part gives the chunk alone)."""
        if self.halo is not None:
            return result
        y0, y1, x0, x1 = self.chunk(i, j)
        ty0, _, tx0, _ = self.tile(i, j)
        return np.ascontiguousarray(result[y0 - ty0:y1 - ty0, x0 - tx0:x1 - tx0])

    def part(self, i: int, j: int) -> list:
        """The part of chunk (i, j) as the core takes it: the picture's size, the tile's
        place in it, and the chunk's place and size in the tile."""
        y0, y1, x0, x1 = self.chunk(i, j)
        ty0, _, tx0, _ = self.tile(i, j)
        return [self.height, self.width, ty0, tx0, y0 - ty0, x0 - tx0, y1 - y0, x1 - x0]


def _overlap_call(array: Any, compute, plan: _Plan) -> Any:
    """Tiles cut from Dask's overlap of the array's chunks."""
    import dask.array as da

    array = array.astype(np.float64).rechunk(plan.chunks)

    def block(values, block_info=None):
        i, j = block_info[None]["chunk-location"][:2]
        y0, _, x0, _ = plan.chunk(i, j)
        # Where this block's data start: the depth before it, but for the first block.
        top = y0 - plan.depth[0] if i > 0 else 0
        left = x0 - plan.depth[1] if j > 0 else 0
        ty0, ty1, tx0, tx1 = plan.tile(i, j)
        tile = values[ty0 - top:ty1 - top, tx0 - left:tx1 - left]
        return plan.cut(compute(tile, plan.part(i, j)), i, j)

    axes_depth = {0: plan.depth[0], 1: plan.depth[1]}
    if array.ndim == 3:
        axes_depth[2] = 0
    return da.map_overlap(block, array, depth=axes_depth, boundary="none", trim=False,
                          chunks=plan.chunks, dtype=np.float64,
                          meta=np.empty((0,) * array.ndim, dtype=np.float64))


class _MappedFile:
    """A NumPy memmap of a whole file, reopened where a tile is read, so that a task sent
    to another process carries the file's name and layout rather than its contents."""

    def __init__(self, mapped: Any) -> None:
        self.filename, self.offset = mapped.filename, mapped.offset
        self.dtype, self.shape = mapped.dtype, mapped.shape
        self.order: Any = ("F" if mapped.flags.f_contiguous and not mapped.flags.c_contiguous
                           else "C")

    def __getitem__(self, key: Any) -> Any:
        return np.memmap(self.filename, dtype=self.dtype, mode="r", offset=self.offset,
                         shape=self.shape, order=self.order)[key]


_gates: dict = {}
_gates_lock = threading.Lock()


def _gate(tiles_at_once: int) -> Any:
    """This process's limit on tiles in memory at once (one per limit asked for)."""
    with _gates_lock:
        if tiles_at_once not in _gates:
            _unmap_large_buffers()
            _gates[tiles_at_once] = threading.BoundedSemaphore(tiles_at_once)
        return _gates[tiles_at_once]


def _unmap_large_buffers() -> None:
    """glibc raises its mmap threshold to the largest block freed so far (up to 32 MB), so
    tile-sized buffers freed on Dask's threads stay in each thread's arena and the resident
    memory creeps up tile after tile; a fixed threshold (unless the environment sets one)
    maps them on their own, and gives them back when they are freed."""
    if platform.system() != "Linux" or platform.libc_ver()[0] != "glibc":
        return
    if "MALLOC_MMAP_THRESHOLD_" in os.environ:
        return
    import ctypes

    m_mmap_threshold = -3
    ctypes.CDLL(None).mallopt(m_mmap_threshold, 4 << 20)


def _stored_call(source: Any, compute, plan: _Plan, tiles_at_once: int, name: str) -> Any:
    """Tiles read straight from storage by the task that needs them, at most tiles_at_once
    of them in a process at a time: a waiting task holds nothing, so the memory a process
    needs follows the tiles, not the picture or Dask's order."""
    import dask.array as da
    from dask.highlevelgraph import HighLevelGraph

    if isinstance(source, np.memmap) and isinstance(source.base, mmap.mmap):
        source = _MappedFile(source)
    colour = (0,) if len(plan.chunks) == 3 else ()

    def block(i: int, j: int) -> Any:
        ty0, ty1, tx0, tx1 = plan.tile(i, j)
        with _gate(tiles_at_once):
            tile = np.asarray(source[ty0:ty1, tx0:tx1], dtype=np.float64)
            result = compute(tile, plan.part(i, j))
            del tile
            return plan.cut(result, i, j)

    graph = {(name, i, j) + colour: (block, i, j)
             for i in range(len(plan.chunks[0])) for j in range(len(plan.chunks[1]))}
    return da.Array(HighLevelGraph.from_collections(name, graph, dependencies=()), name,
                    plan.chunks, dtype=np.float64,
                    meta=np.empty((0,) * len(plan.chunks), dtype=np.float64))


def _normalized_chunks(chunks: Any, shape: Tuple[int, ...], previous: Any = None,
                       limit: Optional[int] = None) -> Tuple[Tuple[int, ...], ...]:
    """`chunks` in any form Dask takes ("auto", a size, a tuple of sizes or of tuples, a
    dict, -1 or None for a whole axis), as sizes along every axis, each at least 1."""
    from dask.array.core import normalize_chunks

    def sizes_of(value: Any) -> list:
        if isinstance(value, dict):
            return [v for item in value.values() for v in sizes_of(item)]
        if isinstance(value, (tuple, list)):
            return [v for item in value for v in sizes_of(item)]
        return [value]

    wrong = [v for v in sizes_of(chunks) if isinstance(v, (int, np.integer))
             and not isinstance(v, bool) and v != -1 and v < 1]
    if wrong:
        raise ValueError(f"chunks must be at least 1 along every axis (or -1, the whole "
                         f"axis); got {chunks!r}")
    try:
        normalized = normalize_chunks(chunks, shape, limit=limit, dtype=np.float64,
                                      previous_chunks=previous)
    except (TypeError, ValueError, ZeroDivisionError) as error:
        raise ValueError(f"chunks {chunks!r} do not chunk a picture of shape {shape}: "
                         f"{error}") from None
    if any(size < 1 for sizes in normalized for size in sizes):
        raise ValueError(f"chunks must be at least 1 along every axis; got {chunks!r}")
    return normalized


def _first_faults(block: Any, offset: Tuple[int, ...], bound: float) -> Tuple[Any, Any]:
    """Where, in the whole picture, a block's first value that is not finite is and its
    first beyond `bound` in size (None where there is none): index tuples, so that the
    least over all blocks is the first in the whole picture's order."""
    values = np.asarray(block)
    if values.dtype.kind in "biu" and (values.size == 0 or max(
            abs(float(values.max())), abs(float(values.min()))) <= bound):
        return None, None
    values = values.astype(np.float64, copy=False)

    def first(mask: Any) -> Any:
        at = np.flatnonzero(mask)
        if not at.size:
            return None
        return tuple(int(i) + o for i, o in zip(np.unravel_index(at[0], values.shape), offset))

    finite = np.isfinite(values)
    with np.errstate(invalid="ignore"):
        return first(~finite), first(finite & (np.abs(values) > bound))


def _check_values(blocks: list, bound: float, raise_large) -> None:
    """Checks every value of the picture, block by block (a list of (delayed block,
    offset)), before any output exists; raises as the in-memory call does on the whole."""
    import dask

    _raise_first(dask.compute(*[dask.delayed(_first_faults)(block, offset, bound)
                                for block, offset in blocks]), raise_large)


def _chunked(image: Any, compute, probe, patch: Tuple[int, int], steps: Tuple[int, int],
             stages: int, chunks: Any, tiles_at_once: Any, colour: Optional[str],
             halo: Optional[int] = None, bound: Optional[float] = None) -> Any:
    """The lazy result, from a Dask array through its overlap, or from storage (a zarr
    array, a memmap, anything sliced like an array that is not in memory) tile by tile.
    Every option (`probe`, the call on a picture of one patch) and every value is checked
    first. `compute` takes a tile and its part (_Plan.part). A call on a part of the
    picture (a grouped denoiser's) gives `halo` and the values' `bound`; a patch call's
    tiles follow its grid."""
    import dask
    import dask.array as da

    tiles_at_once = (2 if tiles_at_once is None
                     else arguments.positive_int(tiles_at_once, "tiles_at_once"))
    # An array in memory goes through Dask (a task sent to another process then carries a
    # block, not the whole array); a memmap of a whole file is storage.
    in_memory = isinstance(image, np.ndarray) and not (isinstance(image, np.memmap)
                                                       and isinstance(image.base, mmap.mmap))
    stored = not isinstance(image, da.Array) and not in_memory and all(
        hasattr(image, name) for name in ("shape", "dtype", "__getitem__"))
    array = image if stored else da.asarray(image)
    if array.ndim not in (2, 3):
        raise ValueError(f"image must be (H, W) or (H, W, C); got shape {array.shape}")
    if np.iscomplexobj(np.empty(0, dtype=array.dtype)):
        raise TypeError("image must be real")
    shape = tuple(int(size) for size in array.shape)
    if shape[0] < patch[0] or shape[1] < patch[1]:
        raise ValueError(f"the image ({shape[0]}-by-{shape[1]}) is smaller than a patch "
                         f"({arguments.shape_text(patch)})")
    probe(np.zeros(patch + shape[2:]))
    if bound is None:
        largest, _ = _value_bound(patch, stages, colour)

        def raise_large(where: list) -> None:
            _raise_too_large("image", where, patch, stages, colour)
    else:
        largest = bound

        def raise_large(where: list) -> None:
            raise ValueError(f"image holds a value too large to denoise at {where}: every "
                             f"value must be at most {largest:.4g} in size")
    if isinstance(chunks, (tuple, list)) and len(chunks) == 2 and len(shape) == 3:
        chunks = (*chunks, -1)  # chunks along H and W: C is taken whole anyway
    if not stored:
        given = (array.chunks if chunks is None
                 else _normalized_chunks(chunks, shape, previous=array.chunksize))
        offsets = [np.concatenate([[0], np.cumsum(sizes)]).astype(int) for sizes in array.chunks]
        blocks = array.to_delayed()
        _check_values([(blocks[index], tuple(int(offsets[axis][i])
                                             for axis, i in enumerate(index)))
                       for index in np.ndindex(*blocks.shape)], largest, raise_large)
        return _overlap_call(array, compute, _Plan(shape, given, patch, steps, stages, halo))
    on_disk = getattr(array, "chunks", None)
    # By default tiles of about 2048 by 2048 doubles, whole storage chunks each: large
    # enough that the halos cost little, small enough for a few at once in a process.
    given = _normalized_chunks("auto" if chunks is None else chunks, shape,
                               previous=on_disk or None,
                               limit=32 << 20 if chunks is None else None)
    plan = _Plan(shape, given, patch, steps, stages, halo)
    source = _MappedFile(array) if (isinstance(array, np.memmap)
                                    and isinstance(array.base, mmap.mmap)) else array

    def read(i: int, j: int) -> Any:
        y0, y1, x0, x1 = plan.chunk(i, j)
        with _gate(tiles_at_once):
            return _first_faults(source[y0:y1, x0:x1], (y0, x0, 0), largest)

    faults = dask.compute(*[dask.delayed(read)(i, j) for i in range(len(plan.chunks[0]))
                            for j in range(len(plan.chunks[1]))])
    _raise_first(faults, raise_large)
    name = "brivel-" + uuid.uuid4().hex  # storage can change between calls: never reuse
    return _stored_call(array, compute, plan, tiles_at_once, name)


def _raise_first(faults: Any, raise_large) -> None:
    bad = [f[0] for f in faults if f[0] is not None]
    if bad:
        _raise_not_finite("image", list(min(bad)))
    big = [f[1] for f in faults if f[1] is not None]
    if big:
        raise_large(list(min(big)))
