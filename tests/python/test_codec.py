# SPDX-License-Identifier: BSD-3-Clause
"""Compression: the stream decodes to the encoder's picture, hosts agree byte for byte, a
damaged stream is refused, files are never left half-written, and the curves' measures
equal their definitions."""
import json
import math
import os
import pathlib
import re
import stat
import subprocess
import sys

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


def test_a_stream_decodes_from_every_form_it_comes_in(tmp_path):
    """Bytes, any buffer of them, a 1-D uint8 array of any strides (the modules take a uint8
    vector); a str or a path names a file, and bytes are always the stream itself."""
    image = picture(np.random.default_rng(11), 18, 22)
    stream = brivel.encode(image, 6.0)
    expected = brivel.decode(stream)
    spread = np.zeros(3 * len(stream), np.uint8)
    spread[::3] = np.frombuffer(stream, np.uint8)
    path = tmp_path / "picture.brvl"
    path.write_bytes(stream)
    forms = [bytearray(stream), memoryview(stream), np.frombuffer(stream, np.uint8),
             spread[::3], np.frombuffer(stream[::-1], np.uint8)[::-1],
             memoryview(spread)[::3], str(path), path]
    for i, data in enumerate(forms):
        np.testing.assert_array_equal(brivel.decode(data), expected, err_msg=str(i))
    assert not spread[1::3].any()  # the array read, not written
    with pytest.raises(ValueError, match="data cannot be decoded"):
        brivel.decode(os.fsencode(path))


CURVE = ([1, 2, 4], [30, 33, 36])


def huge_step(stream):
    """The stream with its step 1e308 and a clip range of 0 .. 255: its sizes would
    reconstruct past the double range (the step is the 8 bytes before the offset's, which
    precede the slice rows and lengths of a one-slice grey stream)."""
    import struct
    data = bytearray(stream)
    at = bytes(data).index(struct.pack("<d", 1.0))
    data[at:at + 8] = struct.pack("<d", 1e308)
    return resealed(bytes(data))


def bd(function, **options):
    return lambda x: function(*CURVE, *CURVE, **options)


@pytest.mark.parametrize("call, error, says", [
    (lambda x: brivel.encode(x, 0.0), ValueError, "step"),
    (lambda x: brivel.encode(x, 1.0, n=65), ValueError, "n"),
    (lambda x: brivel.encode(x, 1.0, rounding=0.6), ValueError, "rounding"),
    (lambda x: brivel.encode(x, 1.0, choice="best"), ValueError, "choice"),
    (lambda x: brivel.encode(x, 1.0, candidates=("wavelet",)), ValueError, "candidates"),
    (lambda x: brivel.encode(np.where(x > 150, np.nan, x), 1.0), ValueError, r"\[\d+, \d+\]"),
    (lambda x: brivel.encode(x, 1.0, table=np.zeros((2, 64))), ValueError, "table"),
    (lambda x: brivel.encode(x.astype(np.uint8), 1.0, clip=(0, 9)), ValueError, "clip is for"),
    (lambda x: brivel.encode(x, 1.0, candidates=None), TypeError,
     re.escape("candidates must be a name or a sequence of names ('dct', 'haar2d'; () for "
               "none); got None")),
    (lambda x: brivel.encode(x, 1.0, candidates=8), TypeError, "candidates must be a name"),
    (lambda x: brivel.encode(x, 1.0, candidates=[["dct"]]), ValueError,
     re.escape("candidates must name 'dct' or 'haar2d'; got ['dct']")),
    (lambda x: brivel.encode(x, 1.0, clip=5), TypeError,
     re.escape("clip must be a pair (low, high) of real numbers; got 5")),
    (lambda x: brivel.encode(x, 1.0, clip=(1, 2, 3)), ValueError,
     re.escape("clip must be a pair (low, high) of real numbers; got (1, 2, 3)")),
    (lambda x: brivel.encode(x, 1.0, clip="ab"), TypeError, "clip must be a pair"),
    (lambda x: brivel.encode(x, 1.0, clip=("a", 2)), TypeError, "clip must be a real number"),
    (lambda x: brivel.encode(x, 1.0, clip=np.array([[0, 255]])), TypeError, "clip must be a pair"),
    (lambda x: brivel.encode(x, 1.0, clip=(0, np.nan)), ValueError,
     re.escape("clip must be two finite numbers (low, high) with low <= high; got (0.0, nan)")),
    (lambda x: brivel.encode(x, 1.0, clip=(-np.inf, 9)), ValueError, "clip must be two finite"),
    (lambda x: brivel.encode(x, 1.0, clip=(9, 1)), ValueError, "clip must be two finite"),
    # Counts refuse True (a count of 1 to Python), as the modules refuse logical values.
    (lambda x: brivel.encode(x, 1.0, k=True), ValueError, "k must be a positive integer; got True"),
    (lambda x: brivel.encode(x, 1.0, iterations=True), TypeError,
     "iterations must be a non-negative integer, not a bool; got True"),
    (lambda x: brivel.encode(x, 1.0, iterations=np.True_), TypeError, "iterations must be"),
    (lambda x: brivel.encode(x, 1.0, directions=True), ValueError, "directions must be a posit"),
    (lambda x: brivel.encode(x, 1.0, n=(8, True)), ValueError, "n must be a positive integer"),
    (lambda x: brivel.encode(x, 1.0, threads=True), ValueError, "threads must be a positive"),
    (lambda x: brivel.encode(x, 1.0, level=True), TypeError, "level must be a number, not a bool"),
    (lambda x: brivel.encode(x, 1.0, choice=["rd"]), ValueError, "choice must be 'energy' or"),
    (lambda x: brivel.encode(x, 1.0, colour=["none"]), ValueError, "colour must be 'opponent'"),
    (lambda x: brivel.encode(x, 1.0, file=3), TypeError,
     re.escape("file must be a path (str, bytes or os.PathLike); got 3")),
    (lambda x: brivel.block_choice(x, 1.0, file="x"), TypeError, "block_choice takes no file"),
    (lambda x: brivel.block_transform(x.reshape(4, 64), ["dct"]), ValueError, "kind must be"),
    (lambda x: brivel.decode(np.frombuffer(brivel.encode(x, 1.0), np.int8)), TypeError,
     "data must be bytes or a path, or a 1-D uint8 array of the stream's bytes; got an array "
     "of int8"),
    (lambda x: brivel.decode(np.frombuffer(brivel.encode(x, 1.0), np.uint8)[None]), ValueError,
     re.escape("data must be a 1-D uint8 array; got shape (1, ")),
    (lambda x: brivel.decode(list(brivel.encode(x, 1.0))), TypeError, "got list"),
    # The curves: steps, and no file (each step would overwrite the last).
    (lambda x: brivel.rd_curve(x, []), ValueError, "steps must hold at least one step"),
    (lambda x: brivel.rd_curve(x, None), TypeError,
     "steps must be a number or a sequence of numbers; got None"),
    (lambda x: brivel.rd_curve(x, "8"), TypeError, "steps must be a number or a sequence"),
    (lambda x: brivel.rd_curve(x, [8, -1]), ValueError,
     re.escape("steps must be finite numbers > 0; steps[1] is -1.0")),
    (lambda x: brivel.rd_curve(x, [8, np.nan]), ValueError, re.escape("steps[1] is nan")),
    (lambda x: brivel.rd_curve(x, [8, True]), TypeError,
     re.escape("steps must be real numbers; steps[1] is True")),
    (lambda x: brivel.rd_curve(x, [8, 1j]), TypeError, re.escape("steps[1] is 1j")),
    (lambda x: brivel.rd_curve(x, np.full((2, 2), 8.0)), ValueError,
     re.escape("steps must be a number or a 1-D sequence of numbers; got shape (2, 2)")),
    (lambda x: brivel.rd_curve(x, 8, file="x"), TypeError, "rd_curve takes no file"),
    (lambda x: brivel.rd_curve(x.astype(str), 8), TypeError, "image must hold numbers"),
    (lambda x: brivel.rd_curve(x, 8, k=True), ValueError, "k must be a positive integer"),
    # Bjontegaard's deltas: 1-D curves, finite ranges with low < high, rates > 0.
    (bd(brivel.bd_rate, psnr_range=5), TypeError,
     re.escape("psnr_range must be a pair (low, high) of real numbers; got 5")),
    (bd(brivel.bd_rate, psnr_range=(31,)), ValueError,
     re.escape("psnr_range must be a pair (low, high) of real numbers; got (31,)")),
    (bd(brivel.bd_rate, psnr_range=(31, 32, 33)), ValueError, "psnr_range must be a pair"),
    (bd(brivel.bd_rate, psnr_range="ab"), TypeError, "psnr_range must be a pair"),
    (bd(brivel.bd_rate, psnr_range=(np.nan, 35)), ValueError,
     re.escape("psnr_range must be two finite numbers (low, high) with low < high; got "
               "(nan, 35.0)")),
    (bd(brivel.bd_rate, psnr_range=(31, np.nan)), ValueError, "psnr_range must be two finite"),
    (bd(brivel.bd_rate, psnr_range=(-np.inf, 35)), ValueError, "psnr_range must be two finite"),
    (bd(brivel.bd_rate, psnr_range=(35, 31)), ValueError, "psnr_range must be two finite"),
    (bd(brivel.bd_rate, psnr_range=(33, 33)), ValueError, "psnr_range must be two finite"),
    (bd(brivel.bd_psnr, rate_range=(0, 3)), ValueError,
     re.escape("rate_range must be two finite numbers (low, high) with 0 < low < high; got "
               "(0.0, 3.0)")),
    (bd(brivel.bd_psnr, rate_range=(-1, 3)), ValueError, "rate_range must be two finite"),
    (bd(brivel.bd_psnr, rate_range=(1, np.nan)), ValueError, "rate_range must be two finite"),
    (bd(brivel.bd_psnr, rate_range=(1, np.inf)), ValueError, "rate_range must be two finite"),
    (bd(brivel.bd_psnr, rate_range=5), TypeError, "rate_range must be a pair"),
    (bd(brivel.bd_psnr, rate_range=(3,)), ValueError, "rate_range must be a pair"),
    (lambda x: brivel.bd_rate([CURVE[0]], [CURVE[1]], *CURVE), ValueError,
     re.escape("psnr_a must be a 1-D array, a value a point; got shape (1, 3)")),
    (lambda x: brivel.bd_rate(*CURVE, np.array([CURVE[0]] * 2).T, CURVE[1]), ValueError,
     re.escape("rate_b must be a 1-D array, a value a point; got shape (3, 2)")),
    (lambda x: brivel.bd_psnr(*CURVE, CURVE[0], [CURVE[1]]), ValueError,
     re.escape("psnr_b must be a 1-D array")),
    (lambda x: brivel.bd_psnr(*CURVE, 1.0, 30.0), ValueError, re.escape("rate_b must be a 1-D")),
    # Values past what the double range carries through a transform and back.
    (lambda x: brivel.encode(np.full((8, 8), 1e308), 1e300), ValueError,
     re.escape("image[0, 0] is 1e+308; the step codes pixels up to 6.697e+299 in size")),
    (lambda x: brivel.encode(x, 1e301), ValueError,
     re.escape("step must be > 0 and at most 1.339e+300 (every channel's)")),
    (lambda x: brivel.encode(np.dstack([x] * 3), [1.0, 1.0, 1e301]), ValueError,
     "step must be > 0 and at most"),
    (lambda x: brivel.block_transform(np.full((1, 64), 1e308), "dct"), ValueError,
     re.escape("patches must be at most 1.072e+301 in size; patches[0, 0] is 1e+308")),
    (lambda x: brivel.decode(huge_step(brivel.encode(x, 1.0))), ValueError, "slice 0 is damaged"),
])
def test_the_codec_and_its_curves_name_the_parameter_at_fault(call, error, says):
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
    # A name as bytes or as a path object, for the stream and for a curve.
    other = brivel.encode(image, 9.0, file=os.fsencode(target))
    assert target.read_bytes() == other
    curve = brivel.rd_curve(image, 9.0)
    curve.to_csv(os.fsencode(tmp_path / "curve.csv"))
    curve.to_csv(tmp_path / "again.csv")
    assert (tmp_path / "curve.csv").read_bytes() == (tmp_path / "again.csv").read_bytes()
    assert (tmp_path / "curve.csv").read_text().splitlines()[1].startswith(f"9.0,{len(other)},")
    assert sorted(os.listdir(tmp_path)) == ["again.csv", "curve.csv", "picture.brvl"]


# Writes a new stream, one over an existing file of another mode and a curve, under the umask
# given, and prints every file's mode: in a process of its own, as the umask is the process's.
WRITE_UNDER_UMASK = """
import json, os, stat, sys
import numpy as np, brivel
os.umask(int(sys.argv[1], 8))
folder = sys.argv[2]
image = np.full((16, 16), 100.0)
brivel.encode(image, 4.0, file=os.path.join(folder, "new.brvl"))
with open(os.path.join(folder, "old.brvl"), "wb") as f:
    f.write(b"an earlier file, longer than the stream that replaces it" * 10)
os.chmod(os.path.join(folder, "old.brvl"), 0o640)
brivel.encode(image, 4.0, file=os.path.join(folder, "old.brvl"))
brivel.rd_curve(image, 4.0).to_csv(os.path.join(folder, "curve.csv"))
print(json.dumps({name: stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
                  for name in os.listdir(folder)}))
"""


@pytest.mark.skipif(os.name != "posix", reason="file modes and the umask are POSIX's")
@pytest.mark.parametrize("umask", [0o022, 0o077, 0o002])
def test_written_files_take_the_users_umask(tmp_path, umask):
    result = subprocess.run([sys.executable, "-c", WRITE_UNDER_UMASK, oct(umask), str(tmp_path)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    modes = json.loads(result.stdout)
    expected = 0o666 & ~umask
    assert modes == {"new.brvl": expected, "old.brvl": expected, "curve.csv": expected}
    # The earlier file replaced whole: the new stream, nothing of the old one after it.
    stream = brivel.encode(np.full((16, 16), 100.0), 4.0)
    assert (tmp_path / "old.brvl").read_bytes() == (tmp_path / "new.brvl").read_bytes() == stream


class FailingOs:
    """The os module as _codec sees it, with one call failing."""

    def __init__(self, name, error):
        self.name, self.error = name, error

    def __getattr__(self, attribute):
        if attribute == self.name:
            def fail(*arguments):
                raise self.error
            return fail
        return getattr(os, attribute)


@pytest.mark.parametrize("failing, error", [
    ("open", PermissionError(13, "Permission denied")),
    ("write", OSError(28, "No space left on device")),
    ("fsync", OSError(5, "Input/output error")),
    ("close", OSError(5, "Input/output error")),
    ("replace", PermissionError(13, "Permission denied")),
    ("fsync", KeyboardInterrupt()),
])
def test_a_failed_write_leaves_the_earlier_file_and_names_it(tmp_path, monkeypatch, failing,
                                                            error):
    image = picture(np.random.default_rng(12), 16, 16)
    target = tmp_path / "picture.brvl"
    target.write_bytes(b"earlier")
    curve = brivel.rd_curve(image, 8.0)
    monkeypatch.setattr(brivel._files, "os", FailingOs(failing, error))
    for write in (lambda: brivel.encode(image, 8.0, file=target), lambda: curve.to_csv(target)):
        with pytest.raises(type(error)) as raised:
            write()
        if isinstance(error, OSError):
            assert raised.value.errno == error.errno
            assert raised.value.filename == str(target) and ".part" not in str(raised.value)
        assert target.read_bytes() == b"earlier"
        assert os.listdir(tmp_path) == ["picture.brvl"]


@pytest.mark.parametrize("where, error", [
    (lambda folder: folder / "missing" / "picture.brvl", FileNotFoundError),
    (lambda folder: folder / "a file" / "picture.brvl", NotADirectoryError),
    (lambda folder: folder, IsADirectoryError),
    (lambda folder: folder / "read-only" / "picture.brvl", PermissionError),
])
def test_an_unwritable_place_is_named_in_the_error(tmp_path, where, error):
    (tmp_path / "a file").write_bytes(b"")
    (tmp_path / "read-only").mkdir(mode=0o500)
    if error is PermissionError and (os.name != "posix" or os.geteuid() == 0):
        pytest.skip("the superuser writes in a read-only folder")
    target = where(tmp_path)
    before = sorted(pathlib.Path(tmp_path).rglob("*"))
    for write in (lambda: brivel.encode(np.ones((8, 8)), 1.0, file=target),
                  lambda: brivel.rd_curve(np.ones((16, 16)), 1.0).to_csv(target)):
        with pytest.raises(error) as raised:
            write()
        assert raised.value.filename == str(target)
        assert str(target) in str(raised.value) and ".part" not in str(raised.value)
    assert sorted(pathlib.Path(tmp_path).rglob("*")) == before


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
    # Bior1.5 as PyWavelets' filter bank makes it (the study's BM3D reference builds its
    # matrix from pywt.wavedec): T P T^T, in column-major natural places; and back.
    reference = _study_module("bm3d_reference")
    patches = rng.normal(0, 40, (20, 64))
    forward, _ = reference.patch_transform("bior1.5", 8)
    c = brivel.block_transform(patches, "bior15", 8)
    expected = np.array([(forward @ p.reshape(8, 8) @ forward.T).T.ravel() for p in patches])
    np.testing.assert_allclose(c, expected, atol=1e-10)
    np.testing.assert_allclose(brivel.block_transform(c, "bior15", 8, inverse=True), patches,
                               atol=1e-10)
    with pytest.raises(ValueError, match="powers of two"):
        brivel.block_transform(rng.normal(size=(2, 36)), "bior15", 6)


def _study_module(name):
    import importlib.util
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "study",
                        f"{name}.py")
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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
    # A range of one's own narrows the overlap, in PSNR and in rate.
    ra, pa, rb, pb = [0.5, 1, 2, 4], [30, 33, 35, 38], [0.4, 1.1, 2.5, 3.5], [29, 32, 36, 39]
    for low, high in [(31.0, 34.5), (29.5, 40.0)]:
        clipped = max(low, 30.0), min(high, 38.0)
        ia = interpolate.PchipInterpolator(pa, np.log(ra)).integrate(*clipped)
        ib = interpolate.PchipInterpolator(pb, np.log(rb)).integrate(*clipped)
        expected = (math.exp((ib - ia) / (clipped[1] - clipped[0])) - 1) * 100
        assert brivel.bd_rate(ra, pa, rb, pb, psnr_range=(low, high)) == pytest.approx(
            expected, rel=1e-9, abs=1e-9)
    for low, high in [(0.8, 3.0), (0.1, 2.0)]:
        clipped = math.log(max(low, 0.5)), math.log(min(high, 3.5))
        ia = interpolate.PchipInterpolator(np.log(ra), pa).integrate(*clipped)
        ib = interpolate.PchipInterpolator(np.log(rb), pb).integrate(*clipped)
        assert brivel.bd_psnr(ra, pa, rb, pb, rate_range=np.array([low, high])) == pytest.approx(
            (ib - ia) / (clipped[1] - clipped[0]), rel=1e-9, abs=1e-9)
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
    # One step is a curve of one point, as the Octave helper takes a scalar STEPS.
    for steps in (16.0, np.float32(16), np.array(16), [16]):
        one = brivel.rd_curve(image, steps, n=4)
        assert [v.tolist() for v in one] == [v[1:].tolist() for v in curve], steps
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
