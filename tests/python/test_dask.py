# SPDX-License-Identifier: BSD-3-Clause
"""The README's Dask recipe: patches chunked along N give what one direct call gives, with
Dask's threaded scheduler and on a dask.distributed cluster of processes."""
import functools

import numpy as np
import pytest

import brivel
from conftest import same_bits


# These tests are of the patch method (denoise's method="patches"), the default of earlier
# releases, by its own options.
patch_denoise = functools.partial(brivel.denoise, method="patches")


def patch_dask_denoise(*args, **options):
    import brivel.dask

    return brivel.dask.denoise(*args, method="patches", **options)

da = pytest.importorskip("dask.array")

TABLE = brivel.direction_table(8, 8)


# The recipe's two block functions: one direction per patch as an (n, 1) column (so that
# its blocks pair with the patches' blocks and no axis is dropped), then the coefficients.
def directions(block):
    return brivel.pick_dir(block, TABLE, k=8, level=3)[:, None]


def coefficients(block, d):
    return brivel.forward(block, d[:, 0], TABLE, level=3)


def patches_back(block, d):
    return brivel.backward(block, d[:, 0], TABLE, level=3)


def recipe(P, chunk, **compute):
    lazy = da.from_array(P, chunks=(chunk, P.shape[1]), name=False)
    d = lazy.map_blocks(directions, chunks=(lazy.chunks[0], (1,)), dtype=np.int64)
    C = da.map_blocks(coefficients, lazy, d, dtype=np.float64)
    Q = da.map_blocks(patches_back, C, d, dtype=np.float64)
    d, C, Q = da.compute(d, C, Q, **compute)
    return d[:, 0], C, Q


@pytest.fixture(scope="module")
def direct():
    P = np.random.default_rng(30).standard_normal((5000, 64))
    d = brivel.pick_dir(P, TABLE, k=8, level=3)
    C = brivel.forward(P, d, TABLE, level=3)
    return P, d, C, brivel.backward(C, d, TABLE, level=3)


def test_threaded_scheduler_equals_the_direct_call(direct):
    P, d, C, Q = direct
    for chunk in (700, 1024, 5000):
        d_dask, C_dask, Q_dask = recipe(P, chunk, scheduler="threads")
        assert np.array_equal(d_dask, d)
        assert same_bits(C_dask, C)
        assert same_bits(Q_dask, Q)


def test_stored_into_arrays_as_the_readme_does(direct):
    P, d, C, _ = direct
    lazy = da.from_array(P, chunks=(1024, 64), name=False)
    d_lazy = lazy.map_blocks(directions, chunks=(lazy.chunks[0], (1,)), dtype=np.int64)
    C_lazy = da.map_blocks(coefficients, lazy, d_lazy, dtype=np.float64)
    d_out, C_out = np.empty((len(P), 1), np.int64), np.empty_like(P)
    da.store([d_lazy, C_lazy], [d_out, C_out], lock=False)
    assert np.array_equal(d_out[:, 0], d)
    assert same_bits(C_out, C)


def test_local_cluster_of_processes_equals_the_direct_call(direct):
    distributed = pytest.importorskip("dask.distributed")
    P, d, C, Q = direct
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster):
            d_dask, C_dask, Q_dask = recipe(P, 1000)
    assert np.array_equal(d_dask, d)
    assert same_bits(C_dask, C)
    assert same_bits(Q_dask, Q)


# --- brivel.dask: pictures chunk by chunk, the whole picture's bits.

@pytest.fixture(scope="module")
def picture():
    y, x = np.mgrid[0:1500, 0:1700]
    clean = 120 + 60 * np.sin(0.01 * x + 0.013 * y) + 40 * (x + 2 * y > 1900)
    return clean + np.random.default_rng(31).normal(0, 20, clean.shape)


def test_chunked_denoise_and_approximation_equal_the_whole_picture(picture):
    import brivel.dask

    lazy = da.from_array(picture, chunks=(250, 300))
    cases = [
        (patch_dask_denoise(lazy, 20), patch_denoise(picture, 20)),
        (patch_dask_denoise(lazy, 20, stages=2, n=(4, 8), step=(2, 3)),
         patch_denoise(picture, 20, stages=2, n=(4, 8), step=(2, 3))),
        (brivel.dask.approximate(lazy, 8, 6), brivel.approximate(picture, 8, k=6).picture),
    ]
    for got, expected in cases:
        assert same_bits(got.compute(scheduler="threads"), expected)
    # Odd chunks, some smaller than a patch, and a colour picture taken whole along C.
    odd = da.from_array(picture[:300, :410], chunks=((3, 130, 97, 70), (5, 200, 205)))
    assert same_bits(patch_dask_denoise(odd, 20, step=3).compute(),
                     patch_denoise(picture[:300, :410], 20, step=3))
    rgb = np.stack([picture[:200, :230], picture[100:300, :230], picture[:200, 50:280]], axis=2)
    assert same_bits(patch_dask_denoise(da.from_array(rgb, chunks=(64, 80, 1)), [10, 20, 30],
                                         colour=None).compute(),
                     patch_denoise(rgb, [10, 20, 30]))


def test_chunked_denoise_refuses_what_a_chunk_cannot_know(picture):
    import brivel.dask

    lazy = da.from_array(picture[:100, :100], chunks=50)
    for call, words in [(lambda: patch_dask_denoise(lazy, None), "give sigma"),
                        (lambda: patch_dask_denoise(lazy, 20, return_details=True),
                         "return_details is not taken"),
                        (lambda: brivel.dask.approximate(lazy, 8, None, budget=40),
                         "budget is not taken"),
                        (lambda: patch_dask_denoise(lazy[:5], 20), "smaller than a patch"),
                        (lambda: patch_dask_denoise(lazy, 20, guide=picture[:100, :100]),
                         "guide is not taken")]:
        with pytest.raises(ValueError, match=words):
            call()


def test_chunked_denoise_on_a_local_cluster_of_processes(picture, tmp_path):
    distributed = pytest.importorskip("dask.distributed")
    zarr = pytest.importorskip("zarr")
    import brivel.dask

    expected = patch_denoise(picture, 20, stages=2)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster):
            got = patch_dask_denoise(da.from_array(picture, chunks=(250, 300)), 20,
                                      stages=2).compute()
            assert same_bits(got, expected)
            # Storage is read by the workers: a zarr array and a memmap travel as their
            # names, not their contents.
            stored = zarr.open(str(tmp_path / "in.zarr"), mode="w", shape=picture.shape,
                               chunks=(250, 300), dtype=np.float64)
            stored[:] = picture
            np.save(tmp_path / "in.npy", picture)
            for source in (stored, np.load(tmp_path / "in.npy", mmap_mode="r")):
                got = patch_dask_denoise(source, 20, stages=2, chunks=(250, 300)).compute()
                assert same_bits(got, expected)


def test_docstring_examples():
    import doctest

    import brivel.dask

    failures, tried = doctest.testmod(brivel.dask, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert failures == 0 and tried > 0


def test_chunked_denoise_from_zarr_tiff_and_memmap_to_zarr(picture, tmp_path):
    """Pictures on disk read chunk by chunk, float32 and integer ones too; the result
    written to zarr: the in-memory call's bits."""
    zarr = pytest.importorskip("zarr")
    tifffile = pytest.importorskip("tifffile")
    import brivel.dask

    small = picture[:400, :500]
    as_uint8 = np.clip(np.round(small), 0, 255).astype(np.uint8)
    as_float32 = small.astype(np.float32)
    stored = zarr.open(str(tmp_path / "in.zarr"), mode="w", shape=small.shape,
                       chunks=(128, 160), dtype=np.float32)
    stored[:] = as_float32
    tifffile.imwrite(tmp_path / "in.tif", as_uint8, tile=(128, 128))
    mapped = np.lib.format.open_memmap(tmp_path / "in.npy", mode="w+", dtype=np.uint8,
                                       shape=small.shape)
    mapped[:] = as_uint8
    mapped.flush()
    with tifffile.imread(tmp_path / "in.tif", aszarr=True) as tiff_store:
        # Dask arrays over storage go through Dask's overlap; the storage itself is read
        # tile by tile by the tasks.
        sources = [
            (da.from_zarr(str(tmp_path / "in.zarr")), as_float32),
            (da.from_zarr(tiff_store), as_uint8),
            (da.from_array(np.load(tmp_path / "in.npy", mmap_mode="r"), chunks=(100, 120)),
             as_uint8),
            (zarr.open(str(tmp_path / "in.zarr"), mode="r"), as_float32),
            (zarr.open(tiff_store, mode="r"), as_uint8),
            (np.load(tmp_path / "in.npy", mmap_mode="r"), as_uint8),
            (np.load(tmp_path / "in.npy", mmap_mode="r")[1:, 2:], as_uint8[1:, 2:]),
        ]
        for i, (source, values) in enumerate(sources):
            out = tmp_path / f"out{i}.zarr"
            for chunks in (None, (90, 130)):
                patch_dask_denoise(source, 15, step=2, chunks=chunks).to_zarr(
                    str(out), overwrite=True)
                assert same_bits(np.asarray(zarr.open(str(out), mode="r")),
                                 patch_denoise(values, 15, step=2)), (i, chunks)
        rgb = zarr.array(np.stack([as_float32, as_float32[::-1], as_float32[:, ::-1]], axis=2),
                         chunks=(100, 100, 1))
        assert same_bits(brivel.dask.approximate(rgb, (4, 8), 5, chunks=(70, 150)).compute(),
                         brivel.approximate(rgb[:], (4, 8), k=5).picture)


def test_stored_tiles_are_read_a_few_at_a_time(picture, monkeypatch):
    """However many threads Dask runs, a process holds at most tiles_at_once tiles, and a
    waiting task has read nothing yet."""
    zarr = pytest.importorskip("zarr")
    import threading
    import time

    import brivel.dask

    stored = zarr.array(picture[:600, :700], chunks=(100, 100))
    lock, state = threading.Lock(), {"now": 0, "most": 0, "reads": 0}
    reading = type(stored).__getitem__

    def counted_read(self, key):
        with lock:
            state["reads"] += 1
            assert state["reads"] - state["done"] <= state["limit"]
        return reading(self, key)

    def counted_denoise(tile, sigma, **options):
        with lock:
            state["now"] += 1
            state["most"] = max(state["most"], state["now"])
        time.sleep(0.02)
        try:
            return patch_denoise(tile, sigma, **options)
        finally:
            with lock:
                state["now"] -= 1
                state["done"] += 1

    monkeypatch.setattr(brivel.dask, "_denoise", counted_denoise)
    monkeypatch.setattr(type(stored), "__getitem__", counted_read)
    for limit in (1, 3):
        state.update(now=0, most=0, reads=0, done=0, limit=10**6)
        lazy = patch_dask_denoise(stored, 20, chunks=150, tiles_at_once=limit)
        # The call has read every chunk once for its values, and denoised one patch for its
        # options; the counts start again for the computation.
        assert state["reads"] == 4 * 5 and state["done"] == 1
        state.update(now=0, most=0, reads=0, done=0, limit=limit)
        got = lazy.compute(scheduler="threads", num_workers=8)
        assert state["most"] == limit and state["done"] == 4 * 5
        assert same_bits(got, patch_denoise(picture[:600, :700], 20))


def test_dask_progress_bar_reaches_the_end(picture):
    import io

    from dask.diagnostics import ProgressBar

    import brivel.dask

    shown = io.StringIO()
    with ProgressBar(minimum=0, dt=0.001, out=shown):
        patch_dask_denoise(da.from_array(picture[:300, :300], chunks=100), 20).compute(
            scheduler="threads")
    assert "100% Completed" in shown.getvalue()


def test_every_option_and_value_is_checked_at_the_call(picture, tmp_path):
    """Wrong options and values fail when the call is made, before anything is computed or
    stored, with the in-memory call's words and positions in the whole picture."""
    zarr = pytest.importorskip("zarr")
    import brivel.dask

    small = picture[:300, :400].copy()
    lazy = da.from_array(small, chunks=(100, 100))
    cases = [
        (lambda image: patch_dask_denoise(image, -1), "sigma must be a number >= 0"),
        (lambda image: patch_dask_denoise(image, 20, rule="median"), "rule must be 'hard'"),
        (lambda image: patch_dask_denoise(image, 20, stages=3), "stages must be 1 or 2"),
        (lambda image: patch_dask_denoise(image, 20, colour="opponent"), "needs an (H, W, 3)"),
        (lambda image: brivel.dask.approximate(image, 8, -1), "k must not be negative"),
        (lambda image: patch_dask_denoise(image, 20, chunks=(0, 100)), "at least 1"),
        (lambda image: patch_dask_denoise(image, 20, chunks=(100, 100, 100, 100)),
         "do not chunk a picture of shape (300, 400)"),
    ]
    stored = zarr.open(str(tmp_path / "in.zarr"), mode="w", shape=small.shape,
                       chunks=(128, 128), dtype=np.float64)
    stored[:] = small
    for image in (lazy, stored, small):
        for call, words in cases:
            with pytest.raises(ValueError, match=__import__("re").escape(words)):
                call(image)
    for value, words in [(np.nan, "image holds a NaN or an infinite value at [250, 333]"),
                         (1e153, "image holds a value too large to transform at [250, 333]")]:
        faulty = small.copy()
        faulty[250, 333] = value
        faulty[251, 5] = value  # a later row: the first in the picture's order is named
        stored[:] = faulty
        for image in (da.from_array(faulty, chunks=(100, 100)), stored):
            with pytest.raises(ValueError, match=__import__("re").escape(words)):
                patch_dask_denoise(image, 20, chunks=(128, 128))
        with pytest.raises(ValueError, match=__import__("re").escape(words)):
            patch_denoise(faulty, 20)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.zarr"]


@pytest.mark.parametrize("chunks", ["auto", 120, -1, {0: 90}, (90, "auto"), ((100, 200), 400)])
def test_every_form_of_chunks_dask_takes(picture, chunks):
    import brivel.dask

    small = picture[:300, :400]
    got = patch_dask_denoise(da.from_array(small, chunks=(150, 200)), 20, chunks=chunks)
    assert same_bits(got.compute(), patch_denoise(small, 20))


def test_to_zarr_leaves_a_complete_store_or_none(picture, tmp_path, monkeypatch):
    zarr = pytest.importorskip("zarr")
    import brivel.dask

    small = picture[:300, :400]
    expected = patch_denoise(small, 20)
    lazy = patch_dask_denoise(da.from_array(small, chunks=(100, 100)), 20)
    brivel.dask.to_zarr(lazy, tmp_path / "out.zarr")
    assert same_bits(zarr.open(str(tmp_path / "out.zarr"), mode="r")[:], expected)
    with pytest.raises(FileExistsError):
        brivel.dask.to_zarr(lazy, tmp_path / "out.zarr")
    # A computation that fails, or is interrupted, part of the way: no store, none left
    # half-written, and the store that was there is untouched.
    calls = {"n": 0}
    real = brivel.dask._denoise

    for raised in (RuntimeError("a worker failed"), KeyboardInterrupt()):
        def failing(tile, sigma, **options):
            calls["n"] += 1
            if calls["n"] == 5:
                raise raised
            return real(tile, sigma, **options)

        monkeypatch.setattr(brivel.dask, "_denoise", failing)
        calls["n"] = 0
        lazy = patch_dask_denoise(da.from_array(small, chunks=(100, 100)), 20)
        for target in ("new.zarr", "out.zarr"):
            calls["n"] = 1
            with pytest.raises(type(raised)):
                brivel.dask.to_zarr(lazy, tmp_path / target, overwrite=True)
        assert sorted(p.name for p in tmp_path.iterdir()) == ["out.zarr"]
        assert same_bits(zarr.open(str(tmp_path / "out.zarr"), mode="r")[:], expected)
