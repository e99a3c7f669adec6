# SPDX-License-Identifier: BSD-3-Clause
"""How soon a long call stops after Ctrl-C: two stages over a 6000-by-6000 picture, SIGINT
once the call is under way, in Octave (the time until its next prompt) and in Python (until
KeyboardInterrupt reaches the caller), five times each.

Usage: interrupt_bench.py OCTAVE_CLI PATH[:PATH...]
"""
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

import brivel

ROUNDS = 5
SESSION = os.path.join(os.path.dirname(__file__), "..", "tests", "octave", "interrupt_session.py")


def octave_latencies(octave, paths):
    latencies = []
    for _ in range(ROUNDS):
        printed = subprocess.run([sys.executable, SESSION, octave, paths], capture_output=True,
                                 text=True, check=True).stdout
        latencies.append(float(printed.split(" s after SIGINT")[0].split()[-1]))
    return latencies


def python_latencies(picture):
    latencies = []
    for round_ in range(ROUNDS):
        started = threading.Event()
        sent = []

        def send():
            started.wait()
            time.sleep(0.2 * round_)  # at different points of the call
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=send)
        sender.start()
        try:
            brivel.denoise(picture, 20, method="patches", stages=2,
                           progress=lambda done, total: started.set())
            raise SystemExit("the call was not stopped")
        except KeyboardInterrupt:
            latencies.append(time.monotonic() - sent[0])
        sender.join()
    return latencies


def show(host, latencies):
    print(f"{host:7s} stopped after SIGINT: median {statistics.median(latencies) * 1e3:.1f} ms, "
          f"{min(latencies) * 1e3:.1f} to {max(latencies) * 1e3:.1f} ms over {len(latencies)} calls")


def main():
    print(f"two stages over 6000 by 6000, {os.cpu_count()} CPUs")
    show("Octave", octave_latencies(sys.argv[1], sys.argv[2]))
    show("Python", python_latencies(np.random.default_rng(1).uniform(0, 255, (6000, 6000))))


if __name__ == "__main__":
    main()
