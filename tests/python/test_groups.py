# SPDX-License-Identifier: BSD-3-Clause
"""The grouped methods of denoise: BM3D's setting equals the study's slow NumPy reference of
the published algorithm, the colour variant groups on the luma, chunked calls equal the
whole picture's bit for bit, records rerun the call, and the options are checked."""
import importlib.util
import os
import signal
import threading

import numpy as np
import pytest

import brivel
from conftest import same_bits


def _reference():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "study",
                        "bm3d_reference.py")
    found = importlib.util.spec_from_file_location("bm3d_reference", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def scene(rows=72, cols=80, seed=0, sigma=25.0, channels=0):
    """Flat parts, a disc, a ramp and bars (repetition, which groups find), with noise."""
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float64)
    clean = 60 + 1.2 * x
    clean[(y - 20) ** 2 + (x - 24) ** 2 < 150] = 200
    clean[40:, :] = np.where((x[40:, :] // 4) % 2 == 0, 90.0, 170.0)
    if channels:
        clean = np.stack([clean * (1 - 0.2 * c) for c in range(channels)], axis=2)
    return clean, clean + np.random.default_rng(seed).normal(0, sigma, clean.shape)


@pytest.mark.parametrize("sigma", [25.0, 50.0])
def test_bm3d_setting_is_the_published_algorithm(sigma):
    pytest.importorskip("pywt")
    pytest.importorskip("scipy")
    ref = _reference()
    published = ref.published_settings(sigma)
    # Haar across the group, as the published setting has it.
    settings = ref.Settings(ref.replace_stage(published, "hard", group_transform="haar").hard,
                            ref.replace_stage(published, "wiener", group_transform="haar").wiener)
    _, noisy = scene(sigma=sigma)
    ours = brivel.denoise(noisy, sigma, method="bm3d")
    theirs = ref.bm3d(noisy, sigma, settings=settings)
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=1e-8)
    basic = brivel.denoise(noisy, sigma, method="bm3d", stages=1)
    np.testing.assert_allclose(basic, ref.basic_estimate(noisy, sigma, settings=settings),
                               rtol=0, atol=1e-8)


def test_methods_denoise_and_strong_noise_takes_its_own_stages():
    clean, noisy = scene(sigma=30)
    for method in ("groups", "bm3d"):
        out = brivel.denoise(noisy, 30, method=method)
        assert brivel.psnr(clean, out) > brivel.psnr(clean, noisy) + 8
    assert brivel.group_settings("bm3d", 40)["wiener"]["patch"] == 8
    assert brivel.group_settings("bm3d", 40.5)["wiener"]["patch"] == 12
    # The stages at a sigma are what the call takes at it, and overrides change only theirs.
    _, noisy = scene(sigma=45)
    details = brivel.denoise(noisy, 45, method="bm3d", wiener={"search": 9},
                             return_details=True)
    expected = brivel.group_settings("bm3d", 45)
    expected["wiener"]["search"] = 9
    assert details.parameters["hard"] == expected["hard"]
    assert details.parameters["wiener"] == expected["wiener"]


def test_colour_groups_on_the_luma_of_opponent_colours():
    clean, noisy = scene(sigma=20, channels=3)
    out = brivel.denoise(noisy, 20)
    assert same_bits(out, brivel.denoise(noisy, 20, colour="opponent"))
    assert brivel.psnr(clean, out) > brivel.psnr(clean, noisy) + 8
    # Every channel on its own: each channel's own call with its sigma (the stages of the
    # largest, the same here).
    alone = brivel.denoise(noisy, [20, 25, 30], colour="none")
    for c, sigma in enumerate((20, 25, 30)):
        assert same_bits(alone[:, :, c], brivel.denoise(noisy[:, :, c], sigma))
    details = brivel.denoise(noisy, None, return_details=True)
    assert details.parameters["colour"] == "opponent" and details.parameters["shared"]
    assert len(set(details.sigma.tolist())) == 1 and details.parameters["sigma_estimated"]


def test_a_record_reruns_the_call():
    _, noisy = scene(sigma=15)
    first = brivel.denoise(noisy, 15, hard={"step": 4, "kinds": "dct"},
                           wiener={"combine": False, "directions": 0}, clip=(0, 255),
                           return_details=True)
    p = first.parameters
    again = brivel.denoise(noisy, p["sigma"], method=p["method"], stages=p["stages"],
                           hard=p["hard"], wiener=p["wiener"], colour=p["colour"],
                           clip=p["clip"])
    assert same_bits(again, first.picture)
    assert first.directions is None and p["version"] == brivel.__version__


@pytest.mark.parametrize("chunks", [(30, 41), (72, 17)])
def test_chunked_calls_equal_the_whole_picture(chunks):
    da = pytest.importorskip("dask.array")
    import brivel.dask

    _, noisy = scene(rows=150, cols=140, sigma=20)
    options = dict(hard={"search": 7}, wiener={"search": 6})
    whole = brivel.denoise(noisy, 20, **options)
    lazy = brivel.dask.denoise(da.from_array(noisy, chunks=chunks), 20, **options)
    assert same_bits(lazy.compute(), whole)
    _, rgb = scene(rows=120, cols=100, sigma=20, channels=3)
    lazy = brivel.dask.denoise(da.from_array(rgb, chunks=(50, 45, 3)), 20, method="bm3d",
                               hard={"search": 6}, wiener={"search": 5}, clip=(0, 255))
    assert same_bits(lazy.compute(), brivel.denoise(rgb, 20, method="bm3d", hard={"search": 6},
                                                    wiener={"search": 5}, clip=(0, 255)))


@pytest.mark.parametrize("options, error, words", [
    (dict(method="median"), ValueError, "method must be one of 'groups', 'bm3d' or 'patches'"),
    (dict(n=8), ValueError, "n goes with method='patches'"),
    (dict(weighted=True), ValueError, "weighted goes with method='patches'"),
    (dict(progress=True), ValueError, "progress goes with method='patches'"),
    (dict(method="patches", hard={"step": 2}), ValueError, "hard goes with method='groups'"),
    (dict(stages=3), ValueError, "stages must be 1 or 2"),
    (dict(hard={"stride": 2}), ValueError, "hard has no field 'stride'"),
    (dict(hard=[("step", 2)]), TypeError, "hard must be a dict"),
    (dict(wiener={"kinds": "dct+wavelet"}), ValueError, "wiener['kinds'] must be kinds' names"),
    (dict(wiener={"kinds": 2}), TypeError, "wiener['kinds'] must be kinds' names"),
    (dict(wiener={"across": "walsh"}), ValueError, "wiener['across'] must be 'haar' or"),
    (dict(wiener={"combine": 1}), TypeError, "wiener['combine'] must be True or False"),
    (dict(hard={"step": -1}), ValueError, "hard['step']"),
    (dict(hard={"match": float("inf")}), ValueError, "hard['match'] must be a finite number"),
    (dict(hard={"step": 9}), ValueError, "the hard stage's step must be a whole number from 1"),
    (dict(hard={"group_max": 12}), ValueError, "group_max must be a power of two"),
    (dict(hard={"patch": 6}), ValueError, "the hard stage's patch must be a whole number"),
    (dict(wiener={"kinds": "none", "directions": 0}), ValueError, "the wiener stage needs a kind"),
    (dict(colour="opponent"), ValueError, "needs an (H, W, 3)"),
    (dict(colour="lab"), ValueError, "colour must be None, 'none' or 'opponent'"),
])
def test_options_are_checked_by_their_names(options, error, words):
    _, noisy = scene(rows=40, cols=40)
    with pytest.raises(error) as raised:
        brivel.denoise(noisy, 20, **options)
    assert words in str(raised.value)


def test_values_are_checked_where_they_are():
    _, noisy = scene(rows=40, cols=40)
    noisy[3, 5] = np.nan
    with pytest.raises(ValueError, match=r"NaN or an infinite value at \[3, 5\]"):
        brivel.denoise(noisy, 20)
    noisy[3, 5] = 1e160
    with pytest.raises(ValueError, match=r"too large to denoise at \[3, 5\]"):
        brivel.denoise(noisy, 20)
    with pytest.raises(ValueError, match="smaller than"):
        brivel.denoise(scene(rows=7, cols=40)[1], 20)


def test_ctrl_c_stops_a_grouped_call():
    large = np.random.default_rng(5).normal(128, 40, (3000, 3000))

    def send():
        threading.Event().wait(0.2)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    result = None
    with pytest.raises(KeyboardInterrupt):
        result = brivel.denoise(large, 20)
    sender.join()
    assert result is None
    _, noisy = scene(rows=40, cols=40)
    assert same_bits(brivel.denoise(noisy, 20), brivel.denoise(noisy, 20))
