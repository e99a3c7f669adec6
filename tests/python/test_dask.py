# SPDX-License-Identifier: BSD-3-Clause
"""The README's Dask recipe: patches chunked along N give what one direct call gives, with
Dask's threaded scheduler and on a dask.distributed cluster of processes."""
import numpy as np
import pytest

import brivel
from conftest import same_bits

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
