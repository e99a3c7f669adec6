# SPDX-License-Identifier: BSD-3-Clause
"""The study's NumPy reference of BM3D (study/bm3d_reference.py): its transforms, and what
any correct BM3D does to small pictures. Needs NumPy, SciPy and PyWavelets, not the package."""
import importlib.util
import os

import numpy as np
import pytest

pywt = pytest.importorskip("pywt")


def _load_reference():
    # By its path, so that the study's other modules do not join the tests' imports.
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "study",
                        "bm3d_reference.py")
    found = importlib.util.spec_from_file_location("bm3d_reference", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


ref = _load_reference()


def psnr(clean, estimate):
    return 10 * np.log10(255.0 ** 2 / np.mean((clean - np.clip(estimate, 0, 255)) ** 2))


def synthetic(rows=64, cols=64):
    """Flat parts, edges, a ramp and stripes: what BM3D's groups are made of."""
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float64)
    picture = 60 + 1.5 * x
    picture[(y - 20) ** 2 + (x - 22) ** 2 < 120] = 200
    picture[40:56, 8:30] = 30
    picture[36:60, 36:60] = 128 + 60 * np.sign(np.sin(x[36:60, 36:60] * np.pi / 4))
    return picture


@pytest.mark.parametrize("unit_rows", [False, True])
@pytest.mark.parametrize("name, k", [("bior1.5", 8), ("bior1.5", 4), ("bior1.5", 16),
                                     ("dct", 8), ("dct", 12)])
def test_patch_transform_reconstructs_perfectly(name, k, unit_rows):
    forward, inverse = ref.patch_transform(name, k, unit_rows)
    np.testing.assert_allclose(inverse @ forward, np.eye(k), atol=1e-12)
    patch = np.random.default_rng(k).normal(0, 50, (k, k))
    np.testing.assert_allclose(inverse @ (forward @ patch @ forward.T) @ inverse.T, patch,
                               atol=1e-10)
    # A flat patch has one coefficient, its mean times k.
    flat = forward @ np.full((k, k), 3.0) @ forward.T
    np.testing.assert_allclose(flat[0, 0], 3.0 * k, rtol=1e-12)
    np.testing.assert_allclose(flat.ravel()[1:], 0.0, atol=1e-12)
    norms = np.sqrt((forward ** 2).sum(axis=1))
    if unit_rows or name == "dct":
        np.testing.assert_allclose(norms, 1.0, atol=1e-12)
    else:
        # The bank's own scale: the finest details are Haar's, and from 8 samples on the
        # coarser details' rows are a little longer.
        np.testing.assert_allclose(norms[k // 2:], 1.0, atol=1e-12)
        assert (norms[1:k // 2] > 1.02).all() == (k >= 8)


def test_bior_is_pywavelets_filter_bank():
    """The 1-D Bior1.5 matrix is PyWavelets' periodic analysis bank to the last level, and
    its unit-row variant the same coefficients each divided by a fixed factor above 1."""
    forward, _ = ref.patch_transform("bior1.5", 8)
    unit, _ = ref.patch_transform("bior1.5", 8, True)
    rng = np.random.default_rng(1)
    ratios = []
    for _ in range(3):
        signal = rng.normal(100, 40, 8)
        with pytest.warns(UserWarning):
            theirs = np.concatenate(pywt.wavedec(signal, "bior1.5", mode="periodization", level=3))
        np.testing.assert_allclose(forward @ signal, theirs, rtol=1e-12, atol=1e-9)
        ratios.append(theirs / (unit @ signal))
    np.testing.assert_allclose(ratios[1], ratios[0], rtol=1e-9)
    np.testing.assert_allclose(ratios[2], ratios[0], rtol=1e-9)
    assert (ratios[0] >= 1 - 1e-12).all() and ratios[0].max() > 1.02


@pytest.mark.parametrize("name", ["walsh-hadamard", "haar"])
@pytest.mark.parametrize("n", [1, 2, 4, 8, 16, 32])
def test_group_transform_is_orthonormal(name, n):
    across = ref.group_transform(name, n)
    np.testing.assert_allclose(across @ across.T, np.eye(n), atol=1e-12)
    # The first coefficient is the group's mean, times sqrt(n).
    np.testing.assert_allclose(across[0], 1 / np.sqrt(n), atol=1e-12)


def test_noiseless_constant_picture_comes_back():
    flat = np.full((40, 52), 100.0)
    basic = ref.basic_estimate(flat, 20)
    np.testing.assert_allclose(basic, flat, atol=1e-9)
    # The Wiener gains of a flat group are just below 1: less than 1e-4 of the level off.
    final = ref.final_estimate(flat, basic, 20)
    np.testing.assert_allclose(final, flat, atol=1e-2)


@pytest.mark.parametrize("sigma", [10, 25, 50])
def test_denoising_raises_psnr(sigma):
    clean = synthetic()
    noisy = clean + np.random.default_rng(sigma).normal(0, sigma, clean.shape)
    basic = ref.basic_estimate(noisy, sigma)
    final = ref.final_estimate(noisy, basic, sigma)
    # About 10 dB at every sigma on this picture; a stage that lost its groups, its
    # weights or its borders would fall well short.
    assert psnr(clean, basic) > psnr(clean, noisy) + 8
    assert psnr(clean, final) > psnr(clean, noisy) + 8


def test_result_does_not_depend_on_visiting_order():
    clean = synthetic(48, 56)
    # Exact ties: the picture repeats itself, so many patches are identical.
    clean = np.tile(clean[:24, :28], (2, 2))
    noisy = clean + np.random.default_rng(3).normal(0, 25, clean.shape)
    noisy = np.tile(noisy[:24, :28], (2, 2))
    sigma = 25
    basic = ref.basic_estimate(noisy, sigma)
    final = ref.final_estimate(noisy, basic, sigma)
    count = len(ref._reference_positions(48, 8, 16, 3)) * len(ref._reference_positions(56, 8, 16, 3))
    for visit in (np.arange(count)[::-1], np.random.default_rng(0).permutation(count)):
        np.testing.assert_allclose(ref.basic_estimate(noisy, sigma, visit=visit), basic,
                                   rtol=0, atol=1e-9)
        np.testing.assert_allclose(ref.final_estimate(noisy, basic, sigma, visit=visit), final,
                                   rtol=0, atol=1e-9)


def test_published_settings_change_above_sigma_40():
    low, high = ref.published_settings(25), ref.published_settings(50)
    assert (low.hard.patch, low.wiener.patch, high.hard.patch, high.wiener.patch) == (8, 8, 8, 12)
    assert (low.hard.tau_match, high.hard.tau_match) == (2500, 5000)
    assert (low.wiener.tau_match, high.wiener.tau_match) == (400, 3500)


@pytest.mark.parametrize("call, words", [
    (lambda: ref.bm3d(np.zeros((4, 20, 20)), 10), "noisy must be a 2-D grey picture"),
    (lambda: ref.bm3d(np.full((20, 20), np.nan), 10), "noisy must be finite"),
    (lambda: ref.bm3d(np.zeros((20, 20), complex), 10), "noisy must hold real numbers"),
    (lambda: ref.bm3d(np.zeros((7, 20)), 10), "noisy must be at least 8 by 8"),
    (lambda: ref.bm3d(np.zeros((20, 20)), -1), "sigma must be a finite number >= 0"),
    (lambda: ref.bm3d(np.zeros((20, 20)), np.inf), "sigma must be a finite number >= 0"),
    (lambda: ref.final_estimate(np.zeros((20, 20)), np.zeros((20, 21)), 10),
     "basic must have noisy's shape"),
    (lambda: ref.basic_estimate(np.zeros((20, 20)), 10, visit=[0, 0]),
     "visit must be a permutation"),
    (lambda: ref.patch_transform("bior1.5", 12), "patch must be a power of two"),
    (lambda: ref.patch_transform("haar2d", 8), "transform must be 'bior1.5' or 'dct'"),
    (lambda: ref.group_transform("walsh-hadamard", 12), "group size must be a power of two"),
    (lambda: ref.replace_stage(ref.published_settings(10), "first", step=4), "stage must be"),
])
def test_hostile_inputs_are_refused_by_name(call, words):
    with pytest.raises(ValueError, match=words):
        call()
