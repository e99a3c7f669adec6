# SPDX-License-Identifier: BSD-3-Clause
"""The package's calls: round trips, layouts and dtypes, threads, bad input, untouched input."""
import doctest
import math
import os
import re
import threading

import numpy as np
import pytest

import brivel
from brivel import _core
from conftest import same_bits

TABLE = brivel.direction_table(8, 8)


@pytest.fixture
def patches():
    return np.random.default_rng(20).standard_normal((500, 64))


def test_round_trip_real_and_complex(patches):
    d = brivel.pick_dir(patches, TABLE, k=8, level=3)
    assert d.dtype == np.int64 and d.shape == (500,) and d.min() >= 0 and d.max() < 8
    for data in (patches, patches + 1j * patches[::-1]):
        for level in (None, 3, 0):
            coefficients = brivel.forward(data, d, TABLE, level)
            assert coefficients.dtype == data.dtype
            np.testing.assert_allclose(brivel.backward(coefficients, d, TABLE, level), data,
                                       atol=1e-12)


def test_forward_is_the_haar_transform_of_the_scan(patches):
    # Full level on 64 values: the first coefficient is the sum / 8, the orthonormal scale.
    d = np.arange(500) % 8
    coefficients = brivel.forward(patches, d, TABLE)
    scans = np.take_along_axis(patches, TABLE[d], axis=1)
    np.testing.assert_allclose(coefficients[:, 0], scans.sum(axis=1) / 8, atol=1e-12)
    np.testing.assert_allclose((coefficients**2).sum(axis=1), (patches**2).sum(axis=1))


def test_image_patches_cover_the_image_and_paste_back_exactly():
    image = np.random.default_rng(21).random((37, 50))
    image[0, 0] = -0.0
    P = brivel.patches(image, 8)
    assert P.shape == (5 * 7, 64)  # a last row and column of patches at the far edges
    assert np.array_equal(P[1].reshape(8, 8), image[0:8, 8:16])
    assert np.array_equal(P[6].reshape(8, 8), image[0:8, 42:50])
    assert np.array_equal(P[-1].reshape(8, 8), image[29:37, 42:50])
    for step in range(1, 9):
        back = brivel.unpatch(brivel.patches(image, 8, step), 8, image.shape, step)
        assert same_bits(back, image), step
    complex_image = image + 1j * image[::-1]
    assert same_bits(brivel.unpatch(brivel.patches(complex_image, 4, 3), 4, image.shape, 3),
                     complex_image)
    # Patches that disagree are averaged where they overlap.
    assert same_bits(brivel.unpatch(np.array([[1.0] * 4, [3.0] * 4]), 2, (2, 3), 1),
                     np.array([[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]))
    # h-by-w patches, pixels row by row, and steps of their own down and across.
    P = brivel.patches(image, (3, 8), (2, 5))
    grid = brivel.patch_grid(image.shape, (3, 8), (2, 5))
    assert P.shape == (grid.rows * grid.cols, 24) and grid.lefts[-1] == 42
    assert np.array_equal(P[grid.cols + 1].reshape(3, 8), image[2:5, 5:13])
    for shape, step in [((3, 8), (2, 5)), ((8, 3), 1), ((1, 5), None), ((5, 1), (5, 1))]:
        back = brivel.unpatch(brivel.patches(image, shape, step), shape, image.shape, step)
        assert same_bits(back, image), (shape, step)


def test_layouts_and_dtypes_give_the_same_bits(patches):
    # A C-ordered float64 array reaches the core where it is, without a copy (a complex one
    # is split into planes, as documented); any other layout is converted first.
    d = brivel.pick_dir(patches, TABLE, 8, 3)
    assert _core._last_input_address() == patches.ctypes.data
    expected = brivel.forward(patches, d, TABLE, 3)
    assert _core._last_input_address() == patches.ctypes.data
    fortran = np.asfortranarray(patches)
    brivel.forward(fortran, d, TABLE, 3)
    assert _core._last_input_address() != fortran.ctypes.data
    strided = np.repeat(patches, 2, axis=0)[::2]
    assert same_bits(brivel.forward(fortran, d, TABLE, 3), expected)
    assert same_bits(brivel.forward(strided, d, TABLE, 3), expected)
    assert np.array_equal(brivel.pick_dir(fortran, TABLE, 8, 3), d)
    # Tables and directions as floats with whole values, or narrow integers.
    assert same_bits(brivel.forward(patches, d.astype(np.float32), TABLE.astype(np.int16), 3),
                     expected)
    ints = np.random.default_rng(22).integers(-50, 50, size=(40, 64))
    for dtype in (np.int32, np.uint8, np.float32):
        data = ints.astype(dtype)
        assert same_bits(brivel.forward(data, d[:40], TABLE, 3),
                         brivel.forward(data.astype(np.float64), d[:40], TABLE, 3))
    # Python lists.
    assert np.array_equal(brivel.pick_dir(patches[:3].tolist(), TABLE.tolist(), 8, 3), d[:3])


def test_inputs_are_not_written(patches):
    complex_patches = patches + 2j
    d = brivel.pick_dir(patches, TABLE, 8)
    arguments = [patches, complex_patches, d, TABLE]
    saved = [a.copy() for a in arguments]
    brivel.pick_dir(complex_patches, TABLE, 8)
    for data in (patches, complex_patches):
        brivel.backward(brivel.forward(data, d, TABLE), d, TABLE)
        brivel.backward(data, d, TABLE)
    for a, b in zip(arguments, saved):
        assert same_bits(a, b)


def test_counts_follow_the_modules_rules(patches):
    # k beyond M counts all M, k <= 0 scores 0 (direction 0), fractional counts truncate.
    assert np.array_equal(brivel.pick_dir(patches, TABLE, 1000), brivel.pick_dir(patches, TABLE, 64))
    assert not brivel.pick_dir(patches, TABLE, 0).any()
    assert not brivel.pick_dir(patches, TABLE, -2).any()
    assert np.array_equal(brivel.pick_dir(patches, TABLE, 8.9, 3.7), brivel.pick_dir(patches, TABLE, 8, 3))
    assert np.array_equal(brivel.pick_dir(patches, TABLE, np.int8(8), float("inf")),
                          brivel.pick_dir(patches, TABLE, 8, None))
    assert same_bits(brivel.forward(patches, np.zeros(500, int), TABLE, -5), patches)


@pytest.mark.filterwarnings("ignore:BRIVEL_NUM_THREADS is")  # the bad settings below warn
def test_threads_give_the_same_bits(patches, monkeypatch):
    many = np.tile(patches, (40, 1))  # large enough to be split
    d = np.arange(len(many)) % 8
    expected = (brivel.pick_dir(many, TABLE, 8, threads=1),
                brivel.forward(many, d, TABLE, threads=1))
    for threads in (2, 3, 7, 10**6):
        assert np.array_equal(brivel.pick_dir(many, TABLE, 8, threads=threads), expected[0])
        assert same_bits(brivel.forward(many, d, TABLE, threads=threads), expected[1])
    for setting in ("1", "4", "0", "-3", "abc", "99999999999"):
        monkeypatch.setenv("BRIVEL_NUM_THREADS", setting)
        assert np.array_equal(brivel.pick_dir(many, TABLE, 8), expected[0])


def test_concurrent_python_threads(patches):
    many = np.tile(patches, (20, 1))
    expected = brivel.pick_dir(many, TABLE, 8, 3)
    results = [None] * 6

    def work(i):
        results[i] = brivel.pick_dir(many, TABLE, 8, 3)

    workers = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(np.array_equal(r, expected) for r in results)


def test_out_receives_the_result(patches):
    d = brivel.pick_dir(patches, TABLE, 8)
    for data in (patches, patches + 0.5j):
        for call in (brivel.forward, brivel.backward):
            expected = call(data, d, TABLE)
            whole = np.full((len(data) + 20, 64), 7.0, dtype=expected.dtype)
            rows = whole[10:-10]                       # a slice of rows of a larger array
            assert call(data, d, TABLE, out=rows) is rows
            assert same_bits(rows, expected)
            assert (whole[:10] == 7).all() and (whole[-10:] == 7).all()


def test_large_outputs_take_only_freed_memory():
    # Outputs of 1 MB and more reuse the memory of outputs already freed.
    big = np.random.default_rng(21).standard_normal((12000, 64))
    d = brivel.pick_dir(big, TABLE, 8)
    for data in (big, big - 0.25j):
        first = brivel.forward(data, d, TABLE)
        kept = first.copy()
        second = brivel.forward(data, d, TABLE)
        assert not np.shares_memory(first, second)
        freed = second.ctypes.data
        del second
        back = brivel.backward(first, d, TABLE)
        assert back.ctypes.data == freed  # the freed output's memory, not the live one's
        assert same_bits(first, kept)
        expected = np.empty_like(back)
        brivel.backward(first, d, TABLE, out=expected)
        assert same_bits(back, expected)
        assert back.flags.writeable and back.flags.c_contiguous


@pytest.mark.parametrize(
    "out, error, words",
    [
        (np.empty((500, 64), np.float32), ValueError, "out must be a float64 array of shape"),
        (np.empty((499, 64)), ValueError, "of shape (500, 64); got float64 of shape (499, 64)"),
        (np.empty((64, 500)).T, ValueError, "C-ordered"),
        ([[0.0] * 64] * 500, TypeError, "out must be a NumPy array"),
    ],
)
def test_bad_out_raises(patches, out, error, words):
    d = np.zeros(len(patches), int)
    with pytest.raises(error, match=re.escape(words)):
        brivel.forward(patches, d, TABLE, out=out)


def test_out_may_not_overlap_an_input_or_be_read_only(patches):
    d = np.zeros(len(patches), int)
    data = patches.copy()
    with pytest.raises(ValueError, match="share memory with an input"):
        brivel.forward(data, d, TABLE, out=data)
    frozen = np.empty_like(patches)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        brivel.backward(patches, d, TABLE, out=frozen)


def test_empty_calls():
    empty = np.zeros((0, 64))
    assert brivel.pick_dir(empty, TABLE, 8).shape == (0,)
    assert brivel.forward(empty, [], TABLE).shape == (0, 64)
    assert brivel.backward(empty + 0j, np.zeros(0, int), TABLE).dtype == np.complex128


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda P: brivel.pick_dir(P[0], TABLE, 8), ValueError, "patches must be a 2-D"),
        (lambda P: brivel.pick_dir(P, TABLE[:, :63], 8), ValueError, "63 pixel indices"),
        (lambda P: brivel.pick_dir(P, TABLE[:0], 8), ValueError, "at least one direction"),
        (lambda P: brivel.pick_dir(P, TABLE[0], 8), ValueError, "table must be a 2-D"),
        (lambda P: brivel.pick_dir(P, np.where(TABLE == 5, 64, TABLE), 8), ValueError,
         "table[0, 5] is 64, not a pixel index from 0 to 63"),
        (lambda P: brivel.pick_dir(P, TABLE - 1, 8), ValueError, "table[0, 0] is -1"),
        (lambda P: brivel.pick_dir(P, TABLE + 0.5, 8), ValueError, "table must hold integers"),
        (lambda P: brivel.pick_dir(P, TABLE * np.nan, 8), ValueError, "table must hold integers"),
        (lambda P: brivel.pick_dir(P, TABLE + 0j, 8), TypeError, "table must hold integers"),
        (lambda P: brivel.pick_dir(P.astype(str), TABLE, 8), TypeError, "patches must hold numbers"),
        (lambda P: brivel.pick_dir([[1, object()]], [[0, 1]], 8), TypeError, "patches must hold numbers"),
        (lambda P: brivel.pick_dir([[1, 2], [3]], [[0, 1]], 8), ValueError, "rectangular"),
        (lambda P: brivel.pick_dir(P, TABLE, "8"), TypeError, "k must be a number"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, float("nan")), ValueError, "level must not be NaN"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, threads=0), ValueError, "threads must be a positive"),
        (lambda P: brivel.forward(P, np.full(500, 8), TABLE), ValueError,
         "directions[0] is 8, not a direction from 0 to 7"),
        (lambda P: brivel.forward(P, np.r_[np.zeros(499), -1], TABLE), ValueError, "directions[499]"),
        (lambda P: brivel.forward(P, np.zeros(499), TABLE), ValueError, "one direction per patch (500)"),
        (lambda P: brivel.backward(P, np.full(500, 1.5), TABLE), ValueError, "directions[0] is 1.5"),
        (lambda P: brivel.backward(P, np.zeros((500, 1)), TABLE), ValueError, "got shape (500, 1)"),
        (lambda P: brivel.backward(P[None], np.zeros(500), TABLE), ValueError,
         "coefficients must be a 2-D"),
        (lambda P: brivel.patches(P, 0), ValueError, "n must be a positive integer"),
        (lambda P: brivel.unpatch(P, 8, (100, 40)), ValueError, "must have shape (65, 64)"),
        (lambda P: brivel.patches(np.zeros((7, 9)), 8), ValueError, "smaller than a patch"),
        (lambda P: brivel.patches(np.zeros((9, 9)), 8, 9), ValueError, "step must be from 1 to n"),
        (lambda P: brivel.patches(np.zeros((9, 9)), (2, 3, 4)), ValueError,
         "n must be a positive integer or two (rows, columns)"),
        (lambda P: brivel.patches(np.zeros((9, 9)), (2, 3), (3, 1)), ValueError,
         "step must be from 1 to 2 down and from 1 to 3 across; got (3, 1)"),
        (lambda P: brivel.patches(np.zeros((9, 2)), (2, 3)), ValueError,
         "the image (9-by-2) is smaller than a patch (2-by-3)"),
        (lambda P: brivel.unpatch(np.zeros((3, 6)), (2, 3), (4, 4), (1, 2)), ValueError,
         "must have shape (6, 6) for a 4-by-4 image of 2-by-3 patches every 1 pixels down and "
         "2 across"),
        (lambda P: brivel.direction_table((0, 3), 2), ValueError, "n must be a positive integer"),
        (lambda P: brivel.direction_table(8, 2.5), ValueError, "count must be a positive"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, rate_weight=1e12), ValueError,
         "a rate_weight above 0 needs direction_bits"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, rate_weight=-1, direction_bits=np.ones(8)),
         ValueError, "rate_weight must be a number >= 0; got -1.0"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, rate_weight=np.inf, direction_bits=np.ones(8)),
         ValueError, "rate_weight must be a finite number >= 0"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, rate_weight=1, direction_bits=np.r_[np.ones(5),
                                                                                    np.nan, 1, 1]),
         ValueError, "direction_bits[5] is nan, not a finite number >= 0"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, rate_weight=1, direction_bits=np.ones(8) + 0j),
         ValueError, "direction_bits must be 8 real values"),
        (lambda P: brivel.coded_rate(np.zeros((4, 3)), 1.0, np.array([7 + 0j] * 4)), ValueError,
         "directions must be 4 real values, one a patch"),
        (lambda P: brivel.coded_rate(np.zeros((4, 3)), 1.0, [0, 1, np.nan, 2]), ValueError,
         "directions[2] is NaN"),
        (lambda P: brivel.coded_rate([[1e300, 2e300, 3e300, 4e300]], 1e-10), ValueError,
         "step 1e-10 codes coefficients up to 1.798e+298 in size; coefficients[0, 3] is 4e+300"),
        (lambda P: brivel.coded_rate(10 * P, 5e-324), ValueError, "codes coefficients up to"),
        (lambda P: brivel.coded_rate([[1.0, np.inf]], 1), ValueError,
         "coefficients must be finite; coefficients[0, 1] is inf"),
        (lambda P: brivel.coded_rate(P, 0), ValueError, "step must be a finite number > 0"),
        (lambda P: brivel.patches(np.zeros((9, 9)), True), ValueError,
         "n must be a positive integer; got True"),
        (lambda P: brivel.pick_dir(P, TABLE, True), TypeError, "k must be a number, not a bool"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, np.True_), TypeError,
         "level must be a number, not a bool; got True"),
        (lambda P: brivel.forward(P, np.zeros(500, int), TABLE, True), TypeError,
         "level must be a number, not a bool"),
        (lambda P: brivel.pick_dir(P, TABLE, 8, threads=np.True_), ValueError,
         "threads must be a positive integer; got True"),
    ],
)
def test_bad_input_raises(patches, call, error, words):
    with pytest.raises(error) as raised:
        call(patches)
    assert words in str(raised.value)


def test_keep_rules(patches):
    C = brivel.forward(patches, brivel.pick_dir(patches, TABLE, 8), TABLE)
    kept = brivel.keep(C, k=8)
    assert (np.count_nonzero(kept, axis=1) == 8).all()
    # The 8 kept are the 8 largest of every row.
    eighth = -np.sort(-np.abs(C), axis=1)[:, 7:8]
    assert ((np.abs(kept) >= eighth) | (kept == 0)).all()
    assert np.count_nonzero(brivel.keep(C, budget=1000)) == 1000
    assert np.count_nonzero(brivel.keep(C, budget=math.inf)) == np.count_nonzero(C)
    assert same_bits(brivel.keep(C, hard=1.0), np.where(np.abs(C) > 1.0, C, 0.0))
    assert same_bits(brivel.keep(C, soft=0.0), np.where(C == 0, 0.0, C))
    assert same_bits(brivel.keep(C, k=0, exempt=1)[:, 1:], np.zeros((len(C), 63)))
    assert same_bits(brivel.keep(C, k=0, exempt=1)[:, 0], C[:, 0])
    assert brivel.keep(C + 0j, k=3).dtype == np.complex128


@pytest.mark.parametrize(
    "arguments, error, words",
    [
        ({}, ValueError, "give exactly one of k, budget, hard, soft and wiener; got none"),
        ({"k": 1, "soft": 1.0}, ValueError, "got ['k', 'soft']"),
        ({"k": -1}, ValueError, "k must not be negative"),
        ({"budget": 2.5}, ValueError, "budget must be a non-negative integer or math.inf"),
        ({"hard": -1.0}, ValueError, "hard must be a number >= 0"),
        ({"soft": float("nan")}, ValueError, "soft must be a number >= 0"),
        ({"k": "8"}, TypeError, "k must be a non-negative integer"),
        ({"k": 1, "exempt": -2}, ValueError, "exempt must not be negative"),
        ({"k": True}, TypeError, "k must be a non-negative integer, not a bool; got True"),
        ({"budget": True}, TypeError, "budget must be a non-negative integer, not a bool"),
        ({"k": 1, "exempt": True}, TypeError, "exempt must be a non-negative integer, not a bool"),
    ],
)
def test_keep_bad_arguments(patches, arguments, error, words):
    with pytest.raises(error, match=re.escape(words)):
        brivel.keep(patches, **arguments)


def test_docstring_examples():
    for module in (brivel, brivel._tables, brivel._patches, brivel._transforms, brivel._keep,
                   brivel._approximate, brivel._denoise, brivel._quality, brivel._noise,
                   brivel._rate, brivel._colour, brivel._blocks, brivel._codec, brivel._curves):
        failures, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
        assert failures == 0, module.__name__
        assert tried > 0 or module is brivel


def test_the_core_converts_nothing(patches):
    core_table = TABLE.astype(np.float64) + 1
    geometry = np.zeros(len(patches))
    for data in (np.asfortranarray(patches), patches.astype(np.float32), patches[::2],
                 (patches + 1j).astype(np.complex64)):
        with pytest.raises(TypeError):
            _core.forward(data, geometry[: len(data)], core_table, 3, threads=1)
    with pytest.raises(TypeError):
        _core.pick_dir(patches, core_table.astype(np.float32), 8, 3, threads=1)


def test_version_is_the_projects():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "VERSION")) as f:
        assert brivel.__version__ == brivel.version() == f.read().strip()


def denoise_options():
    options = _core.DenoiseOptions()
    options.patch = _core.PatchShape(8, 8, 1, 1)
    options.k, options.level, options.rule, options.threshold = 8, 3, 3, 60.0
    options.exempt = 1
    return options


def test_the_core_words_its_checks_in_pythons_terms():
    """What the compiled core refuses, when a call reaches it unchecked, it names as the
    package does: parameter names, 0-based [row, column] positions."""
    rng = np.random.default_rng(46)
    patches = rng.normal(size=(20, 64))
    core_table = brivel._tables.row_major_indices(TABLE, (8, 8)).astype(np.float64) + 1.0
    bad_table = core_table.copy()
    bad_table[1, 4] = 65
    image = rng.normal(100, 20, (30, 40))
    image[7, 11] = np.nan
    guide = np.ones((20, 64))
    guide[3, 5] = np.nan
    cases = [
        (lambda: _core.pick_dir(patches, bad_table, 8, 3, threads=1),
         "table[1, 4] is not a pixel index from 0 to 63"),
        (lambda: _core.forward(patches, np.full(20, 8.0), core_table, 3, threads=1),
         "directions[0] is not a direction from 0 to 7"),
        (lambda: _core.keep(patches, 5, 1.0, 0.0, threads=1, guide=guide), "guide[3, 5] is NaN"),
        (lambda: _core.coded_rate(np.array([[1.0, np.inf]]), 1.0, None, threads=1),
         "coefficients must be finite; coefficients[0, 1] is inf"),
        (lambda: _core.pick_dir_rated(patches, core_table, 8, 3, -1.0, bits=None, scores=False,
                                      threads=1),
         "rate_weight must be a finite number >= 0"),
        (lambda: _core.denoise(image, core_table, denoise_options(), threads=1),
         "image holds a NaN or an infinite value at [7, 11]"),
    ]
    for call, words in cases:
        with pytest.raises(ValueError, match=re.escape(words)):
            call()
