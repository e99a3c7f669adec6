# SPDX-License-Identifier: BSD-3-Clause
"""Patches chunked along N with dask.array.map_blocks give what one direct call gives."""
import numpy as np
import pytest

import brivel
from conftest import same_bits

da = pytest.importorskip("dask.array")


def test_map_blocks_equals_the_direct_call():
    table = brivel.direction_table(8, 8)
    P = np.random.default_rng(30).standard_normal((5000, 64))
    lazy = da.from_array(P, chunks=(700, 64))
    d = lazy.map_blocks(lambda block: brivel.pick_dir(block, table, k=8, level=3),
                        drop_axis=1, dtype=np.int64)
    # The directions as an (N, 1) column, so that its blocks pair with the patches' blocks.
    C = da.map_blocks(lambda block, dirs: brivel.forward(block, dirs[:, 0], table, level=3),
                      lazy, d[:, None], dtype=np.float64)
    d_direct = brivel.pick_dir(P, table, k=8, level=3)
    C_direct = brivel.forward(P, d_direct, table, level=3)
    d_dask, C_dask = da.compute(d, C, scheduler="threads")
    assert np.array_equal(d_dask, d_direct)
    assert same_bits(C_dask, C_direct)
