# SPDX-License-Identifier: BSD-3-Clause
"""Compression: the stream decodes to the encoder's picture, hosts agree byte for byte, a
damaged stream is refused, files are never left half-written, and the curves' measures
equal their definitions."""
import math
import os

import numpy as np
import pytest

import brivel


def picture(rng, h, w, channels=0):
    y, x = np.mgrid[0:h, 0:w]
    base = 120 + 60 * np.sin(x / 4.0 + y / 7.0) + rng.normal(0, 6, (h, w))
    if channels == 0:
        return base
    return np.stack([base, base * 0.5 + 40, 255 - base], axis=2)


def test_decoding_gives_the_encoders_picture_in_every_kind_of_call():
    rng = np.random.default_rng(1)
    grey = picture(rng, 37, 45)
    colour = picture(rng, 20, 26, 3)
    cases = [
        (grey, 8.0, {}),
        (grey, 12.0, {"n": (4, 8), "level": 2, "rounding": 0.3, "offset": -0.1}),
        (grey, 6.0, {"choice": "energy", "k": 4, "candidates": ()}),
        (grey, 6.0, {"n": 4, "table": brivel.direction_table(4, 5)[:, ::-1].copy()}),
        (grey, 20.0, {"clip": (100.0, 140.0)}),
        (np.clip(grey, 0, 255).astype(np.uint8), 4.0, {"candidates": ("dct",)}),
        (colour, [8.0, 16.0, 16.0], {}),
        (colour.astype(np.uint8), 10.0, {"colour": "none", "iterations": 1}),
    ]
    for image, step, options in cases:
        encoded = brivel.encode(image, step, return_details=True, **options)
        decoded = brivel.decode(encoded.data)
        assert decoded.dtype == (np.uint8 if image.dtype == np.uint8 else np.float64), options
        assert decoded.shape == image.shape, options
        np.testing.assert_array_equal(decoded, encoded.picture, err_msg=str(options))
        assert encoded.data == brivel.encode(image, step, threads=1, **options), options
        if "clip" in options:
            assert decoded.min() >= 100.0 and decoded.max() <= 140.0
    # Finer steps cost more bytes and give a closer picture.
    coarse, fine = (brivel.encode(grey, s, return_details=True) for s in (16.0, 4.0))
    assert len(fine.data) > len(coarse.data)
    assert brivel.psnr(grey, fine.picture, 255) > brivel.psnr(grey, coarse.picture, 255) + 6


def test_the_built_in_table_given_as_an_array_gives_the_same_stream():
    image = picture(np.random.default_rng(2), 32, 32)
    builtin = brivel.encode(image, 8.0, directions=6)
    assert brivel.encode(image, 8.0, table=brivel.direction_table(8, 6)) == builtin
    # Another table travels in the stream, so it costs bytes and still decodes.
    other = brivel.direction_table(8, 6)[::-1].copy()
    written = brivel.encode(image, 8.0, table=other, return_details=True)
    assert len(written.data) > len(builtin)
    np.testing.assert_array_equal(brivel.decode(written.data), written.picture)


def test_choices_and_quantised_values_are_what_the_stream_holds():
    image = picture(np.random.default_rng(3), 24, 40)
    step = 8.0
    encoded = brivel.encode(image, step, return_details=True, candidates=("dct", "haar2d"))
    d = len(brivel.direction_table(8, 8))
    assert encoded.choices.shape == (3, 5)
    assert encoded.choices.min() >= 0 and encoded.choices.max() <= d + 1
    np.testing.assert_array_equal(brivel.block_choice(image, step), encoded.choices)
    # The DCT's blocks rebuild from their quantised values by the module's inverse.
    blocks = brivel.patches(image, 8, step=8)
    dct_blocks = np.flatnonzero(encoded.choices.ravel(order="F") == d)
    assert dct_blocks.size > 0
    q = encoded.quantised[dct_blocks]
    rebuilt = brivel.block_transform(brivel.dequantise(q, step), "dct", 8, inverse=True)
    assert np.max(np.abs(rebuilt - blocks[dct_blocks])) < 2 * step
    # The energy choice is pick_dir's over the table alone.
    energy = brivel.encode(image, step, choice="energy", k=8, candidates=(),
                           return_details=True)
    np.testing.assert_array_equal(
        energy.choices.ravel(order="F"),
        brivel.pick_dir(blocks, brivel.direction_table(8, 8), 8))


def resealed(stream):
    """The stream with its checksum made right: from format version 3 on it covers the
    version byte too."""
    import zlib
    body = bytes(stream[9:])
    start = zlib.crc32(bytes(stream[4:5])) if stream[4] >= 3 else 0
    return bytes(stream[:5]) + zlib.crc32(body, start).to_bytes(4, "little") + body


@pytest.mark.parametrize("change, says", [
    (lambda s: b"", "too short"),
    (lambda s: b"JFIF" + s[4:], "not a brivel stream"),
    (lambda s: resealed(s[:9]), "ends inside its header"),
    (lambda s: s[:-1] + bytes([s[-1] ^ 1]), "checksum does not match"),
    (lambda s: s[:4] + b"\x04" + s[5:], "format version 4"),
    (lambda s: s[:4] + b"\x02" + s[5:], "checksum does not match"),
    (lambda s: s[:4] + b"\x01" + s[5:], "checksum does not match"),
    (lambda s: resealed(s[:12]), "ends inside its header"),
    (lambda s: resealed(s[:-3]), "lengths do not add up"),
    (lambda s: resealed(s + b"\0\0"), "lengths do not add up"),
    (lambda s: resealed(s[:80] + bytes([s[80] ^ 1]) + s[81:]), "slice 0 is damaged"),
])
def test_a_damaged_stream_is_refused_saying_why(change, says):
    stream = brivel.encode(picture(np.random.default_rng(4), 16, 16), 4.0)
    with pytest.raises(ValueError, match=says):
        brivel.decode(change(stream))


def test_decoding_refuses_what_is_not_a_stream_or_too_large():
    stream = brivel.encode(np.zeros((30, 40)), 1.0)
    with pytest.raises(ValueError, match="more pixels than the limit of 1000"):
        brivel.decode(stream, max_pixels=1000)
    assert brivel.decode(stream, max_pixels=1200).shape == (30, 40)
    with pytest.raises(TypeError, match="data must be bytes or a path"):
        brivel.decode(np.frombuffer(stream, np.uint8).astype(float))
    with pytest.raises(ValueError, match="max_pixels must be > 0"):
        brivel.decode(stream, max_pixels=0)


@pytest.mark.parametrize("call, error, says", [
    (lambda x: brivel.encode(x, 0.0), ValueError, "step"),
    (lambda x: brivel.encode(x, 1.0, n=65), ValueError, "n"),
    (lambda x: brivel.encode(x, 1.0, rounding=0.6), ValueError, "rounding"),
    (lambda x: brivel.encode(x, 1.0, choice="best"), ValueError, "choice"),
    (lambda x: brivel.encode(x, 1.0, candidates=("wavelet",)), ValueError, "candidates"),
    (lambda x: brivel.encode(np.where(x > 150, np.nan, x), 1.0), ValueError, r"\[\d+, \d+\]"),
    (lambda x: brivel.encode(x, 1.0, table=np.zeros((2, 64))), ValueError, "table"),
    (lambda x: brivel.encode(x.astype(np.uint8), 1.0, clip=(0, 9)), ValueError, "clip is for"),
])
def test_encoding_names_the_parameter_at_fault(call, error, says):
    with pytest.raises(error, match=says):
        call(picture(np.random.default_rng(5), 16, 16))


def test_a_file_appears_only_complete(tmp_path):
    image = picture(np.random.default_rng(6), 20, 20)
    target = tmp_path / "picture.brvl"
    data = brivel.encode(image, 5.0, file=target)
    assert target.read_bytes() == data
    np.testing.assert_array_equal(brivel.decode(target), brivel.decode(data))
    # A failing call leaves the earlier file as it was and nothing beside it.
    with pytest.raises(ValueError):
        brivel.encode(np.full((20, 20), np.inf), 5.0, file=target)
    assert target.read_bytes() == data
    assert sorted(os.listdir(tmp_path)) == ["picture.brvl"]


def test_quantising_and_block_transforms_equal_their_definitions():
    rng = np.random.default_rng(7)
    values = rng.normal(0, 40, (50, 16))
    for rounding in (0.5, 0.3, 0.0):
        q = brivel.quantise(values, 3.0, rounding=rounding)
        x = np.abs(values) / 3.0
        expected = np.sign(values) * (np.floor(x) + (x - np.floor(x) >= 1 - rounding))
        np.testing.assert_array_equal(q, expected)
        back = brivel.dequantise(q, 3.0, offset=-0.2)
        np.testing.assert_array_equal(back, np.where(q == 0, 0.0, np.sign(q) * (np.abs(q) - 0.2) * 3.0))
    for kind in ("scan", "dct", "haar2d"):
        c = brivel.block_transform(values, kind, 4)
        np.testing.assert_allclose(np.sum(c**2, axis=1), np.sum(values**2, axis=1), rtol=1e-12)
        np.testing.assert_allclose(brivel.block_transform(c, kind, 4, inverse=True), values,
                                   atol=1e-10)
    # The DCT by its definition, zigzag order aside: the first coefficient is the mean's.
    np.testing.assert_allclose(brivel.block_transform(values, "dct", 4)[:, 0],
                               values.sum(axis=1) / 4, rtol=1e-13)


def test_bd_rate_and_psnr_equal_integrals_of_scipys_pchip():
    interpolate = pytest.importorskip("scipy.interpolate")
    rng = np.random.default_rng(8)
    for _ in range(20):
        ra = np.sort(rng.uniform(0.1, 4, 5))
        rb = np.sort(rng.uniform(0.1, 4, 5))
        pa = np.sort(rng.uniform(28, 44, 5))
        pb = np.sort(rng.uniform(28, 44, 5))
        low, high = max(pa[0], pb[0]), min(pa[-1], pb[-1])
        if high <= low:
            continue
        ia = interpolate.PchipInterpolator(pa, np.log(ra)).integrate(low, high)
        ib = interpolate.PchipInterpolator(pb, np.log(rb)).integrate(low, high)
        expected = (math.exp((ib - ia) / (high - low)) - 1) * 100
        assert brivel.bd_rate(ra, pa, rb, pb) == pytest.approx(expected, rel=1e-9, abs=1e-9)
        low, high = max(np.log(ra[0]), np.log(rb[0])), min(np.log(ra[-1]), np.log(rb[-1]))
        if high <= low:
            continue
        ia = interpolate.PchipInterpolator(np.log(ra), pa).integrate(low, high)
        ib = interpolate.PchipInterpolator(np.log(rb), pb).integrate(low, high)
        assert brivel.bd_psnr(ra, pa, rb, pb) == pytest.approx((ib - ia) / (high - low),
                                                                rel=1e-9, abs=1e-9)
    with pytest.raises(ValueError, match="rates must be > 0"):
        brivel.bd_rate([0, 1, 2], [30, 31, 32], [1, 2, 3], [30, 31, 32])


def test_a_curve_measures_the_real_streams(tmp_path):
    image = np.clip(picture(np.random.default_rng(9), 32, 48), 0, 255).astype(np.uint8)
    curve = brivel.rd_curve(image, [4.0, 16.0], n=4)
    for i, step in enumerate([4.0, 16.0]):
        data = brivel.encode(image, step, n=4)
        decoded = brivel.decode(data).astype(float)
        assert curve.bytes[i] == len(data)
        assert curve.bpp[i] == 8 * len(data) / (32 * 48)
        assert curve.psnr[i] == brivel.psnr(image.astype(float), decoded, 255)
        assert curve.ssim[i] == brivel.ssim(image.astype(float), decoded, 255)
    path = tmp_path / "curve.csv"
    curve.to_csv(path)
    rows = path.read_text().splitlines()
    assert rows[0] == "step,bytes,bpp,psnr,ssim"
    assert [float(v) for v in rows[2].split(",")] == [16.0, curve.bytes[1], curve.bpp[1],
                                                     curve.psnr[1], curve.ssim[1]]


def test_the_modules_write_and_read_the_same_streams(octave):
    rng = np.random.default_rng(10)
    grey = picture(rng, 21, 30)
    cases = [({}, "8, [], [], 8"),
             ({"n": 4, "level": 1, "rounding": 0.3, "choice": "energy", "k": 3,
               "candidates": ("dct",)}, "8, 4, 1, [8 0.3 0], [1 0.1 2 3], 1")]
    streams = []
    for options, inputs in cases:
        data = brivel.encode(grey, 8.0, **options)
        streams.append(data)
        octave.call(f"double(Brivel_Encode_Picture({{0}}', {inputs}))", (len(data),), grey)
        octave.call("Brivel_Decode_Stream(uint8({0}))'", grey.shape,
                    np.frombuffer(data, np.uint8).astype(float))
    results = octave.run()
    for i, data in enumerate(streams):
        assert bytes(results[2 * i].astype(np.uint8)) == data, cases[i]
        np.testing.assert_array_equal(results[2 * i + 1], brivel.decode(data))
