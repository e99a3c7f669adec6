# SPDX-License-Identifier: BSD-3-Clause
"""The command line (brivel encode | decode | info): the package's calls on picture files,
targets that meet their edge, files whole or absent, and errors worded for a terminal."""
import os
import subprocess
import sys

import numpy as np
import pytest

import brivel
from brivel import _cli

Image = pytest.importorskip("PIL.Image")


def _picture(channels):
    y, x = np.mgrid[0:40, 0:56]
    grey = 128 + 90 * np.sin(x / 5.0 + y / 7.0) + 20 * (x > 2 * y)
    picture = np.clip(grey, 0, 255).astype(np.uint8)
    return picture if channels == 1 else np.stack([picture, picture[::-1], 255 - picture], -1)


def _run(*argv):
    return _cli.main([str(a) for a in argv])


@pytest.mark.parametrize("suffix, channels, out_suffix",
                         [(".png", 1, ".pgm"), (".tif", 3, ".png"), (".ppm", 3, ".tiff")])
def test_files_round_trip_as_the_package_codes_them(tmp_path, suffix, channels, out_suffix):
    picture = _picture(channels)
    source, stream, back = (tmp_path / f"in{suffix}", tmp_path / "s.brvl",
                            tmp_path / f"out{out_suffix}")
    Image.fromarray(picture).save(source)
    assert _run("encode", source, stream, "--step", 9, "--n", 4, "-q") == 0
    assert stream.read_bytes() == brivel.encode(picture, 9.0, n=4)
    assert _run("decode", stream, back, "-q") == 0
    with Image.open(back) as image:
        assert np.array_equal(np.asarray(image), brivel.decode(stream.read_bytes()))


def test_info_prints_the_header(tmp_path, capsys):
    stream = tmp_path / "s.brvl"
    stream.write_bytes(brivel.encode(_picture(3), 7.0, colour="none"))
    assert _run("info", stream) == 0
    lines = dict(line.split(": ", 1) for line in capsys.readouterr().out.splitlines())
    assert (lines["height"], lines["width"], lines["channels"]) == ("40", "56", "3")
    assert (lines["colour"], lines["samples"], lines["step"]) == ("none", "uint8",
                                                                  "(7.0, 7.0, 7.0)")
    assert int(lines["bytes"]) == os.path.getsize(stream)


@pytest.mark.parametrize("target, value", [("--bpp", 1.5), ("--psnr", 37.0)])
def test_a_target_gives_the_step_at_its_edge(tmp_path, target, value):
    picture = _picture(1)
    source, stream = tmp_path / "in.png", tmp_path / "s.brvl"
    Image.fromarray(picture).save(source)

    def measured(data):
        if target == "--bpp":
            return 8.0 * len(data) / picture.size
        return brivel.psnr(picture, brivel.decode(data), 255)

    assert _run("encode", source, stream, target, value, "-q") == 0
    step = brivel.stream_info(stream)["step"][0]
    met = measured(stream.read_bytes())
    # Met, and a step 2 % nearer the other side (finer for a rate, coarser for a PSNR)
    # would not meet it.
    beyond = measured(brivel.encode(picture, step * (0.98 if target == "--bpp" else 1.02)))
    if target == "--bpp":
        assert met <= value < beyond
    else:
        assert met >= value > beyond


def test_faults_are_refused_by_file_and_leave_nothing(tmp_path, capsys):
    grey = tmp_path / "in.png"
    Image.fromarray(_picture(1)).save(grey)
    deep = tmp_path / "deep.png"
    Image.fromarray(_picture(1).astype(np.uint16) * 257).save(deep)
    damaged = tmp_path / "damaged.brvl"
    stream = bytearray(brivel.encode(_picture(1), 9.0))
    stream[-1] ^= 1
    damaged.write_bytes(bytes(stream))
    for argv, words in [
        (("encode", tmp_path / "absent.png", tmp_path / "s.brvl"), "absent.png: No such file"),
        (("encode", grey.with_suffix(".jpg"), tmp_path / "s.brvl"), "must be .png, .pgm"),
        (("encode", deep, tmp_path / "s.brvl"), "are not coded: 8-bit grey (L) or RGB only"),
        (("encode", grey, tmp_path / "s.brvl", "--bpp", 0.0001), "no step from"),
        (("decode", damaged, tmp_path / "out.png"), "damaged.brvl: data cannot be decoded"),
        (("decode", damaged, tmp_path / "out.gif"), "must be .png, .pgm"),
        (("info", damaged), "damaged.brvl: data is not a stream that decodes"),
    ]:
        assert _run(*argv) == 1
        assert words in capsys.readouterr().err
    assert sorted(os.listdir(tmp_path)) == ["damaged.brvl", "deep.png", "in.png"]
    with pytest.raises(SystemExit) as usage:
        _run("encode", grey, tmp_path / "s.brvl", "--step", 0)
    assert usage.value.code == 2


def test_an_interrupt_writes_nothing(tmp_path, capsys, monkeypatch):
    source, stream = tmp_path / "in.png", tmp_path / "s.brvl"
    Image.fromarray(_picture(1)).save(source)

    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(_cli, "encode", interrupted)
    assert _run("encode", source, stream, "--bpp", 2) == 130
    assert "interrupted; nothing written" in capsys.readouterr().err
    assert os.listdir(tmp_path) == ["in.png"]


def test_python_dash_m_runs_the_command_line(tmp_path):
    stream = tmp_path / "s.brvl"
    stream.write_bytes(brivel.encode(_picture(1), 5.0))
    done = subprocess.run([sys.executable, "-m", "brivel", "info", str(stream)],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert "width: 56" in done.stdout
