# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C and a failing progress callback stop a long call where it is: KeyboardInterrupt (or
the callback's exception) comes from inside the call, which returns nothing, and the next call
gives what it gave before."""
import functools
import os
import signal
import threading

import numpy as np
import pytest

import brivel


# These tests are of the patch method (denoise's method="patches"), the default of earlier
# releases, by its own options.
patch_denoise = functools.partial(brivel.denoise, method="patches")


@pytest.fixture(scope="module")
def large():
    # Two stages over it take seconds on any machine; every test stops it well before.
    return np.random.default_rng(5).normal(128, 40, (4000, 4000))


@pytest.fixture(scope="module")
def small_result():
    small = np.random.default_rng(6).normal(128, 40, (200, 240))
    return small, patch_denoise(small, 20, stages=2)


def _signal_when(event):
    """SIGINT to this process once `event` is set, from a thread of its own (as the terminal
    sends it while the main thread is inside the core)."""
    def send():
        event.wait(60)
        os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=send, daemon=True)
    thread.start()
    return thread


def test_ctrl_c_stops_a_long_call_inside_the_core(large, small_result):
    started = threading.Event()
    reports = []

    def report(done, total):
        reports.append(done)
        started.set()  # the signal then comes while the core works on, not in this callback

    sender = _signal_when(started)
    result = None
    with pytest.raises(KeyboardInterrupt):
        result = patch_denoise(large, 20, stages=2, progress=report)
    sender.join()
    assert result is None
    assert reports[-1] < 2 * (4000 - 7)  # stopped before its end
    small, expected = small_result
    np.testing.assert_array_equal(patch_denoise(small, 20, stages=2), expected)


@pytest.mark.parametrize("raised", [ValueError("enough"), KeyboardInterrupt()])
def test_a_raising_callback_ends_the_call_at_its_first_report(large, small_result, raised):
    reports = []

    def report(done, total):
        reports.append(done)
        raise raised

    with pytest.raises(type(raised)):
        patch_denoise(large, 20, stages=2, progress=report)
    assert len(reports) == 1
    small, expected = small_result
    np.testing.assert_array_equal(patch_denoise(small, 20, stages=2), expected)


def test_ctrl_c_stops_an_encoding_and_leaves_no_file(large, tmp_path):
    # Encoding the large picture takes a second or more even on many cores; the signal comes
    # a fifth of a second in, while the core chooses its blocks.
    target = tmp_path / "large.brvl"
    sent = threading.Event()

    def send():
        threading.Event().wait(0.2)
        sent.set()
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        brivel.encode(large, 8.0, file=target)
    sender.join()
    assert sent.is_set()
    assert os.listdir(tmp_path) == []
    small = np.random.default_rng(7).normal(128, 40, (40, 48))
    assert brivel.decode(brivel.encode(small, 8.0)).shape == (40, 48)
