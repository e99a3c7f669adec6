# SPDX-License-Identifier: BSD-3-Clause
"""The package's worker threads beside Python's own parallelism: forked children,
multiprocessing's three start methods, a daemon thread inside a call at interpreter exit, and
the thread settings. Each case runs in a fresh interpreter with a timeout, so that a hang or
an abort fails the case instead of the run."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import brivel
from conftest import same_bits

TIMEOUT = 120
TABLE = brivel.direction_table(8, 8)


def run_script(tmp_path, body, env=None, timeout=TIMEOUT, prelude=""):
    """Runs `prelude` and `body` as a script of its own in a fresh interpreter; its completed
    process."""
    script = tmp_path / "case.py"
    script.write_text(prelude + textwrap.dedent(body))
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    environment.pop("BRIVEL_NUM_THREADS", None)
    environment.update(env or {})
    return subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=timeout, env=environment)


PRELUDE = """
import os, sys, threading, time
import numpy as np
import brivel

TABLE = brivel.direction_table(8, 8)
P = np.random.default_rng(1).standard_normal((1 << 17, 64))


def threads_now():
    return len(os.listdir("/proc/self/task"))


def wait_for(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.005)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_forked_children_exit_at_once_and_start_their_own_workers(tmp_path):
    run = run_script(tmp_path, """
    expected = brivel.pick_dir(P, TABLE, 8, 3)       # the parent's workers start
    # Another thread of the parent is inside calls while it forks.
    stop = threading.Event()
    def busy():
        while not stop.is_set():
            brivel.pick_dir(P, TABLE, 8, 3)
    other = threading.Thread(target=busy)
    other.start()
    time.sleep(0.05)

    pid = os.fork()
    if pid == 0:
        raise SystemExit(0)                           # ends through the interpreter's exit
    begun = time.monotonic()
    code = wait_for(pid, 20)
    print("idle child", code, round(time.monotonic() - begun, 3))
    assert code == 0, "the child hung or failed"

    pid = os.fork()
    if pid == 0:
        alone = threads_now()
        ok = np.array_equal(brivel.pick_dir(P, TABLE, 8, 3, threads=4), expected)
        ok = ok and threads_now() == alone + 3       # the 4 threads asked for
        sys.exit(0 if ok else 3)
    code = wait_for(pid, 20)
    print("working child", code)
    assert code == 0
    stop.set()
    other.join()
    """, prelude=PRELUDE)
    assert run.returncode == 0 and "working child 0" in run.stdout, run.stdout + run.stderr


MULTIPROCESSING = """
import multiprocessing, sys
import numpy as np
import brivel

TABLE = brivel.direction_table(8, 8)


def directions(block):
    return brivel.pick_dir(block, TABLE, 8, 3, threads=2)


if __name__ == "__main__":
    P = np.random.default_rng(2).standard_normal((1 << 16, 64))
    expected = brivel.pick_dir(P, TABLE, 8, 3)       # the parent's workers start
    with multiprocessing.get_context(sys.argv[1]).Pool(3) as pool:
        parts = pool.map(directions, np.array_split(P, 6))
    assert np.array_equal(np.concatenate(parts), expected)
"""


@pytest.mark.parametrize("method", ["fork", "forkserver", "spawn"])
def test_multiprocessing_pools_give_the_direct_result(tmp_path, method):
    script = tmp_path / "pool.py"
    script.write_text(MULTIPROCESSING)
    run = subprocess.run([sys.executable, str(script), method], capture_output=True, text=True,
                         timeout=TIMEOUT, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert run.returncode == 0, run.stdout + run.stderr


def test_interpreter_exit_with_a_daemon_thread_inside_a_call(tmp_path):
    # The main thread leaves at different moments of the daemon thread's calls.
    for delay in np.linspace(0.0, 0.2, 12):
        run = run_script(tmp_path, f"""
        def work():
            while True:
                brivel.pick_dir(P, TABLE, 8, 3)
                brivel.forward(P + 0j, np.zeros(len(P), int), TABLE)
        threading.Thread(target=work, daemon=True).start()
        time.sleep({delay})
        print("exit")
        """, timeout=60, prelude=PRELUDE)
        assert run.returncode == 0 and run.stdout == "exit\n", f"delay {delay}: {run.returncode}\n{run.stderr}"
        assert "terminate called" not in run.stderr


def test_a_bad_thread_setting_warns_once_and_the_calls_go_on(tmp_path):
    run = run_script(tmp_path, """
    import warnings
    import numpy as np
    import brivel

    table = brivel.direction_table(8, 8)
    P = np.random.default_rng(3).standard_normal((20000, 64))
    expected = brivel.pick_dir(P, table, 8, threads=1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert np.array_equal(brivel.pick_dir(P, table, 8, threads=2), expected)  # no warning
        for _ in range(3):
            assert np.array_equal(brivel.pick_dir(P, table, 8), expected)
        brivel.forward(P, expected, table)
    texts = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert len(texts) == 1, texts
    assert texts[0].startswith('BRIVEL_NUM_THREADS is "4x", not a positive integer: using all')
    assert caught[0].filename == __file__  # points at the caller's line
    """, env={"BRIVEL_NUM_THREADS": "4x"})
    assert run.returncode == 0, run.stdout + run.stderr


def test_thread_counts_beyond_the_cap_mean_the_cap():
    P = np.random.default_rng(4).standard_normal((5000, 64))
    expected = brivel.pick_dir(P, TABLE, 8, threads=1)
    for threads in (256, 257, 2**64, np.int64(2**62)):
        assert np.array_equal(brivel.pick_dir(P, TABLE, 8, threads=threads), expected)
    d = np.arange(len(P)) % 8
    assert same_bits(brivel.forward(P, d, TABLE, threads=2**64),
                     brivel.forward(P, d, TABLE, threads=1))


@pytest.mark.parametrize("threads", [0, -1, -2**64, 2.0, "4", 1.5])
def test_thread_counts_that_are_not_positive_integers_raise(threads):
    with pytest.raises(ValueError, match="threads must be a positive integer"):
        brivel.pick_dir(np.zeros((4, 64)), TABLE, 8, threads=threads)
