# SPDX-License-Identifier: BSD-3-Clause
"""approximate and denoise: the separate calls they stand for, bit for bit; colour; errors."""
import math
import re

import functools

import numpy as np
import pytest

import brivel
from conftest import same_bits


# These tests are of the patch method (denoise's method="patches"), the default of earlier
# releases, by its own options.
patch_denoise = functools.partial(brivel.denoise, method="patches")

TABLE = brivel.direction_table(8, 8)


@pytest.fixture(scope="module")
def picture():
    y, x = np.mgrid[0:70, 0:83]
    clean = 120 + 80 * np.sin(0.3 * x + 0.2 * y) * ((x - 40) ** 2 + (y - 30) ** 2 < 900)
    return clean + np.random.default_rng(3).normal(0, 15, clean.shape)


@pytest.mark.parametrize("step, rule, threshold", [(1, "hard", 3.3), (3, "soft", 1.2), (8, "hard", 2.0)])
def test_denoise_is_the_separate_calls(picture, step, rule, threshold):
    P = brivel.patches(picture, 8, step)
    d = brivel.pick_dir(P, TABLE, 8)
    kept = brivel.keep(brivel.forward(P, d, TABLE), exempt=1, **{rule: threshold * 15})
    expected = brivel.unpatch(brivel.backward(kept, d, TABLE), 8, picture.shape, step)
    for threads in (1, 4):
        got = patch_denoise(picture, 15, step=step, rule=rule, threshold=threshold,
                             threads=threads)
        assert same_bits(got, expected), (step, rule, threads)


def test_colour_is_each_channel(picture):
    rgb = np.stack([picture, picture.T[:70, :70].repeat(2, axis=1)[:, :83], 255 - picture],
                   axis=2)
    out = patch_denoise(rgb, 15, step=4)
    assert out.shape == rgb.shape
    for c in range(3):
        assert same_bits(out[:, :, c], patch_denoise(rgb[:, :, c], 15, step=4))
    result = brivel.approximate(rgb, 8, k=6)
    assert result.image.shape == rgb.shape and result.directions.shape == (3, 99)


def test_approximate_is_the_separate_calls(picture):
    result = brivel.approximate(picture, 8, k=6)
    P = brivel.patches(picture, 8)
    d = brivel.pick_dir(P, TABLE, 6)
    back = brivel.backward(brivel.keep(brivel.forward(P, d, TABLE), k=6), d, TABLE)
    assert same_bits(result.image, brivel.unpatch(back, 8, picture.shape))
    assert np.array_equal(result.directions, d)
    assert result.psnr == brivel.psnr(picture, result.image)
    budget = brivel.approximate(picture, 8, budget=6 * len(P))
    assert np.isfinite(budget.psnr) and budget.psnr > budget.plain_psnr - 3
    assert brivel.approximate(picture, 8, k=64).psnr > 250  # everything kept


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda p: patch_denoise(p, -1), ValueError, "sigma must be a number >= 0"),
        (lambda p: patch_denoise(p, np.inf, threshold=0), ValueError,
         "sigma must be a finite number >= 0"),
        (lambda p: patch_denoise(np.full((24, 24), 5e152), 1, stages=2), ValueError,
         "image holds a value too large to transform at [0, 0]: with 8-by-8 patches in two "
         "stages every value must be at most 1.047e+152"),
        (lambda p: patch_denoise(np.full((24, 24, 3), 8e152), 1, colour="opponent"),
         ValueError, "image holds a value too large to transform at [0, 0, 0]: with 8-by-8 "
         "patches in opponent colours"),
        (lambda p: patch_denoise(p, 1, colour="opponent"), ValueError,
         "colour 'opponent' needs an (H, W, 3) RGB image"),
        (lambda p: patch_denoise(p, 20, progress="yes"), TypeError,
         "progress must be True, False or a callable"),
        (lambda p: patch_denoise(p, 20, progress=2), TypeError,
         "progress must be True, False or a callable"),
        (lambda p: patch_denoise(p, 20, n=True), ValueError, "n must be a positive integer; got True"),
        (lambda p: patch_denoise(p, 20, guide=np.where(p > 200, np.nan, p)), ValueError,
         "guide holds a NaN or an infinite value at ["),
        (lambda p: brivel.keep([[1.0, 2.0]], wiener=1, guide=[[1.0, np.nan]]), ValueError,
         "guide[0, 1] is NaN"),
        (lambda p: brivel.unpatch(np.ones((2, 4)), 2, (2, 3), 1, weights=[1 + 1j, 1]), ValueError,
         "weights must be real numbers; got complex values"),
        (lambda p: brivel.approximate(p, 8, 4, rate_weight=1.0), ValueError,
         "a rate_weight above 0 needs direction_bits"),
        (lambda p: brivel.approximate(p, 8, 4, direction_bits=[1, 2]), ValueError,
         "direction_bits must be 8 real values, one a direction"),
        (lambda p: brivel.approximate(p, 8, 4, direction_bits=[1, 2, 3, 4, 5, 6, 7, -1]),
         ValueError, "direction_bits[7] is -1.0, not a finite number >= 0"),
        (lambda p: patch_denoise(p, 1, step=9), ValueError, "step must be from 1 to n"),
        (lambda p: patch_denoise(p, 1, rule="wiener"), ValueError, "needs a guide"),
        (lambda p: patch_denoise(p, 1, stages=2, rule="soft"), ValueError,
         "two stages take rule 'hard'"),
        (lambda p: patch_denoise(p, 1, stages=3), ValueError, "stages must be 1 or 2"),
        (lambda p: patch_denoise(p, 1, guide=p[:9]), ValueError, "guide must have the image's"),
        (lambda p: patch_denoise(p, 1, weighted=1), TypeError, "weighted must be True or False"),
        (lambda p: brivel.keep(np.ones((2, 4)), wiener=1.0), ValueError, "give guide with wiener"),
        (lambda p: brivel.keep(np.ones((2, 4)), hard=1.0, guide=np.ones((2, 4))), ValueError,
         "give guide with wiener"),
        (lambda p: brivel.unpatch(np.ones((4, 4)), 2, (4, 4), weights=[1, 2, 0, 1]), ValueError,
         "weights[2] is 0.0, not a positive finite number"),
        (lambda p: patch_denoise(p, 1, n=(4, 8), step=(5, 1)), ValueError,
         "step must be from 1 to 4 down and from 1 to 8 across"),
        (lambda p: patch_denoise(p, 1, n=(4, 8), table=brivel.direction_table(4, 2)),
         ValueError, "table must be (D, 32)"),
        (lambda p: brivel.approximate(p[:3], (4, 8), k=2), ValueError,
         "smaller than a patch (4-by-8)"),
        (lambda p: patch_denoise(p, 1, rule="median"), ValueError, "rule must be 'hard', 'soft' or 'wiener'"),
        (lambda p: patch_denoise(p, 1, table=np.vstack([brivel.direction_table(8, 2)[0],
                                                         np.zeros(64, np.int64)])),
         ValueError, "row 1 of the table is not a permutation of the pixels"),
        (lambda p: patch_denoise(np.where(p > 200, np.nan, p), 1), ValueError,
         "image holds a NaN or an infinite value at ["),
        (lambda p: patch_denoise(p[:5], 1), ValueError, "smaller than a patch"),
        (lambda p: patch_denoise(p + 1j, 1), TypeError, "image must be real"),
        (lambda p: brivel.approximate(p, 8), ValueError, "give exactly one of k and budget"),
        (lambda p: brivel.approximate(p[None, None], 8, k=2), ValueError, "(H, W) or (H, W, C)"),
        (lambda p: brivel.approximate(p[:, :, None][:, :, :0], 8, k=2), ValueError,
         "(H, W, C) with C >= 1"),
        (lambda p: brivel.approximate(p, 8, 1.5), TypeError, "k must be a non-negative integer"),
        (lambda p: brivel.approximate(np.where(p > 200, np.nan, p), 8, 4), ValueError,
         "image holds a NaN or an infinite value at ["),
        (lambda p: brivel.approximate(p[:16, :16], 3000, 4), ValueError,
         "the image (16-by-16) is smaller than a patch (3000-by-3000)"),
        (lambda p: brivel.approximate(np.full((16, 16), 1e308), 8, 4), ValueError,
         "image holds a value too large to transform at [0, 0]"),
        (lambda p: patch_denoise(np.full((16, 16), 1e308), 0), ValueError,
         "image holds a value too large to transform at [0, 0]"),
        (lambda p: patch_denoise(p, 1, rule=["hard"]), ValueError, "rule must be 'hard', 'soft' or 'wiener'"),
        (lambda p: patch_denoise(p, 1, threshold=np.inf), ValueError,
         "threshold must be a finite number >= 0"),
        (lambda p: patch_denoise(p, "a"), TypeError, "sigma must be a real number"),
        (lambda p: patch_denoise(p, 1, k=2.5), TypeError, "k must be a non-negative integer"),
        (lambda p: patch_denoise(p, 1, k=True), TypeError,
         "k must be a non-negative integer, not a bool; got True"),
        (lambda p: brivel.approximate(p, 8, True), TypeError, "k must be a non-negative integer"),
        (lambda p: brivel.approximate(p, 8, budget=np.True_), TypeError,
         "budget must be a non-negative integer, not a bool"),
        (lambda p: brivel.psnr([], []), ValueError, "reference and image are empty"),
        (lambda p: brivel.psnr(p, p + 1j), TypeError, "image must be real"),
        (lambda p: brivel.psnr(p, p + 1, peak=0), ValueError, "peak must be > 0"),
        (lambda p: brivel.psnr(np.full(4, 300.0), np.full(4, 301.0)), ValueError,
         "the reference's range is 0.0 (outside [0, 255]): give the peak"),
    ],
)
def test_bad_arguments(picture, call, error, words):
    with pytest.raises(error, match=__import__("re").escape(words)):
        call(picture)


def test_edge_values_give_sound_results(picture):
    """Counts and thresholds beyond the doubles' range, infinite errors, equal pictures."""
    C = np.random.default_rng(5).normal(0, 10, (30, 16))
    assert same_bits(brivel.keep(C, k=10**400), brivel.keep(C, k=np.inf))
    assert same_bits(brivel.keep(C, budget=10**400), C)
    assert same_bits(brivel.keep(C, hard=10**400, exempt=10**400), C)
    assert not brivel.keep(C, hard=10**400).any()
    assert brivel.psnr(picture, picture) == np.inf
    assert brivel.psnr(np.full(4, 300.0), np.full(4, 300.0)) == np.inf
    assert brivel.psnr([0.0, 1.0], [0.0, np.inf]) == -np.inf
    assert brivel.psnr([0.0, 1.0], [0.0, 0.5], peak=10**400) == np.inf
    # Keeping ranks sizes whose squares overflow or underflow.
    assert same_bits(brivel.keep([[1e200, 1e201]], k=1), [[0.0, 1e201]])
    assert same_bits(brivel.keep([[1e-200, 3e-200]], budget=1), [[0.0, 3e-200]])
    big = np.array([[1e200 + 1j, 1e201 + 1j]])
    assert same_bits(brivel.keep(big, hard=5e200), np.array([[0j, 1e201 + 1j]]))


def test_denoise_reports_progress_without_changing_the_result(monkeypatch, capsys):
    picture = np.random.default_rng(41).normal(100, 20, (700, 300))
    expected = patch_denoise(picture, 20, stages=2)
    seen = []
    got = patch_denoise(picture, 20, stages=2, progress=lambda done, total: seen.append(
        (done, total)))
    assert same_bits(got, expected)
    # Columns of patch positions done, of every stage's: rising, at most once a hundredth.
    total = seen[-1][1]
    dones = [done for done, _ in seen]
    assert total == 2 * (300 - 7) and seen[-1][0] == total and 2 <= len(seen) <= 100
    assert all(t == total for _, t in seen) and dones == sorted(set(dones))
    rgb = np.stack([picture, picture[::-1], picture[:, ::-1]], axis=2)
    colour = []
    patch_denoise(rgb, 20, progress=lambda done, total: colour.append((done, total)))
    assert colour[-1][0] == colour[-1][1] == 3 * (300 - 7)
    assert [done for done, _ in colour] == sorted({done for done, _ in colour})
    # Without tqdm, a line on standard error that ends at 100%.
    monkeypatch.setitem(__import__("sys").modules, "tqdm", None)
    assert same_bits(patch_denoise(picture, 20, stages=2, progress=True), expected)
    assert capsys.readouterr().err.rstrip().endswith(f"{total} of {total} columns of patches (100%)")

    def stop(done, total):
        raise KeyError("enough")

    with pytest.raises(KeyError, match="enough"):
        patch_denoise(picture, 20, progress=stop)
    with pytest.raises(TypeError, match="progress must be True, False or a callable"):
        patch_denoise(picture, 20, progress="yes")


def test_details_are_the_directions_the_call_picked():
    """The directions of return_details come from the call itself: those Pick_Dir picks on the
    patches of the picture, of the guide, or of the first of two stages."""
    rng = np.random.default_rng(45)
    noisy = 100 + rng.normal(0, 20, (44, 61))
    table = brivel.direction_table(8, 8)
    one = patch_denoise(noisy, 20, step=2, return_details=True)
    assert np.array_equal(one.directions, brivel.pick_dir(brivel.patches(noisy, 8, 2), table, 8))
    guide = patch_denoise(noisy, 20, step=3)
    guided = patch_denoise(noisy, 20, step=2, guide=guide, return_details=True)
    assert np.array_equal(guided.directions,
                          brivel.pick_dir(brivel.patches(guide, 8, 2), table, 8))
    two = patch_denoise(noisy, 20, step=2, stages=2, return_details=True)
    first = patch_denoise(noisy, 20, step=2, threshold=brivel._denoise.TWO_STAGE_THRESHOLD)
    assert np.array_equal(two.directions, brivel.pick_dir(brivel.patches(first, 8, 2), table, 8))
    assert same_bits(two.picture, patch_denoise(noisy, 20, step=2, stages=2))


def _least_error_choice(guide_coefficients, sigma, exempt):
    """Every patch's candidate by the least sum of Wiener gains from `exempt` on, summed in
    order as the definition says (ties to the lower number)."""
    count, patches, M = guide_coefficients.shape
    chosen = np.zeros(patches, dtype=np.int64)
    for p in range(patches):
        best = None
        for d in range(count):
            total = 0.0
            for g in guide_coefficients[d, p, exempt:]:
                ratio = sigma / abs(float(g)) if g != 0 else math.inf
                total += 1.0 / (1.0 + ratio * ratio)
            if best is None or total < best:
                best, chosen[p] = total, d
    return chosen


def _by_candidate(choice, directions, dct):
    """Row p from dct where patch p took the DCT (choice == the table's count), else from
    directions."""
    out = directions.copy()
    out[choice == len(TABLE)] = dct[choice == len(TABLE)]
    return out


def _wiener_weights(guide_coefficients, sigma, exempt):
    gains = brivel.keep(np.ones_like(guide_coefficients), wiener=sigma, guide=guide_coefficients,
                        exempt=exempt)
    squares = np.array([sum(float(v) * float(v) for v in row) for row in gains])
    return 1.0 / np.maximum(squares, 1.0)


def test_the_dct_and_the_least_error_choice_are_the_separate_calls():
    """Two stages, the first the 2-D DCT alone, the second choosing among the directions and
    the DCT by the least expected error, both weighted: block_transform, forward, keep and
    unpatch with their weights, bit for bit; and the choice is the one the details give."""
    rng = np.random.default_rng(46)
    y, x = np.mgrid[0:26, 0:29]
    noisy = 100 + 60 * (x + 2 * y > 30) + rng.normal(0, 20, x.shape)
    sigma, exempt, step = 20.0, 1, 2
    P = brivel.patches(noisy, 8, step)
    dct = brivel.block_transform(P, "dct")
    kept = brivel.keep(dct, hard=2.7 * sigma, exempt=exempt)
    weights = 1.0 / np.maximum(np.count_nonzero(kept, axis=1), 1)
    first = brivel.unpatch(brivel.block_transform(kept, "dct", inverse=True), 8, noisy.shape,
                           step, weights=weights)
    G = brivel.patches(first, 8, step)
    along = np.stack([brivel.forward(G, np.full(len(G), d), TABLE) for d in range(len(TABLE))]
                     + [brivel.block_transform(G, "dct")])
    choice = _least_error_choice(along, sigma, exempt)
    geometry = np.where(choice == len(TABLE), 0, choice)
    coefficients = _by_candidate(choice, brivel.forward(P, geometry, TABLE), dct)
    guide_coefficients = along[choice, np.arange(len(G))]
    shrunk = brivel.keep(coefficients, wiener=sigma, guide=guide_coefficients, exempt=exempt)
    back = _by_candidate(choice, brivel.backward(shrunk, geometry, TABLE),
                         brivel.block_transform(shrunk, "dct", inverse=True))
    expected = brivel.unpatch(back, 8, noisy.shape, step,
                              weights=_wiener_weights(guide_coefficients, sigma, exempt))
    assert 0 < np.count_nonzero(choice == len(TABLE)) < len(choice)  # both kinds chosen
    for threads in (1, 4):
        got = patch_denoise(noisy, sigma, step=step, stages=2, first_stage="dct",
                             candidates="directions+dct", choice="least-error", weighted=True,
                             threads=threads, return_details=True)
        assert same_bits(got.picture, expected), threads
        assert np.array_equal(got.directions, choice)
        assert got.parameters["candidates"] == "directions+dct"
        assert got.parameters["first_stage"] == "dct" and got.parameters["choice"] == "least-error"
        assert got.parameters["threshold"] == 2.7


@pytest.mark.parametrize(
    "options, words",
    [
        ({"candidates": "wavelets"}, "candidates must be one of 'directions', 'directions+dct', "
                                     "'dct'; got 'wavelets'"),
        ({"choice": "best"}, "choice must be one of 'energy', 'least-error'; got 'best'"),
        ({"first_stage": "dct"}, "first_stage goes with stages=2"),
        ({"choice": "least-error"}, "choice 'least-error' needs Wiener shrinkage (rule 'wiener' "
                                    "or two stages)"),
        ({"stages": 2, "candidates": "directions+dct"},
         "candidates 'directions+dct' need choice 'least-error'"),
    ],
)
def test_bad_candidates_and_choices(picture, options, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        patch_denoise(picture, 15, **options)
