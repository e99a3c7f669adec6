# SPDX-License-Identifier: BSD-3-Clause
"""Parallel efficiency of the calls against the machine's own ceiling, measured in the same run.

    parallel_bench.py [--threads T] [--rounds R] [--only NAME ...]

For every call: its time on one thread, on T threads (default: every CPU), and the ceiling:
T independent processes (no shared data) each running the same call on one thread at the
same moment. The ceiling is how much more work T processes do than one alone in the same
time (the sum of t1 / t_i), so it holds what the machine gives (shared caches, memory
bandwidth, clocks that drop with more busy cores) and nothing of the call's own threading.
A call's efficiency is its speed-up on T threads over that ceiling. Rounds alternate the
three measurements so that a slow spell of the machine falls on all of them; each series of
calls (one thread, T threads, each independent process) is timed after 0.2 s of the same calls.

Then concurrent callers: four Python threads calling the same function on a quarter of the
patches each, at once, against one call on all of them (both on T threads).

Every figure is a median, as printed; nothing is asserted. Last, on Linux, the share of the
CPU time a virtual machine's host took away meanwhile (steal): the figures of a quiet run are
the ones to go by.
"""
import argparse
import functools
import multiprocessing
import os
import threading
import time

import numpy as np

import brivel


@functools.lru_cache(maxsize=None)
def _table():
    return brivel.direction_table(8, 8)


def _picture(side):
    y, x = np.mgrid[0:side, 0:side]
    clean = 128 + 60 * np.sin(0.01 * x + 0.013 * y) + 40 * ((x + 2 * y) % 977 > 500)
    return clean + np.random.default_rng(side).normal(0, 20, clean.shape)


def _patches(count):
    return np.random.default_rng(count).normal(0, 1, (count, 64))


def make_call(name):
    """A function of the thread count for the call `name` ("denoise 512", ...): "groups"
    and "bm3d" the grouped methods at sigma 25, "denoise" the patch method, "hybrid" its two
    stages with the DCT first, then the directions and the DCT by the least error."""
    kind, size = name.split()
    size = int(size)
    if kind in ("groups", "bm3d"):
        picture = _picture(size)
        return lambda threads: brivel.denoise(picture, 25, method=kind, threads=threads)
    if kind == "denoise":
        picture = _picture(size)
        return lambda threads: brivel.denoise(picture, 20, method="patches", threads=threads)
    if kind == "hybrid":
        picture = _picture(size)
        return lambda threads: brivel.denoise(picture, 20, method="patches", stages=2,
                                              threshold=2.7,
                                              first_stage="dct", candidates="directions+dct",
                                              choice="least-error", weighted=True,
                                              threads=threads)
    P = _patches(size)
    table = _table()
    if kind == "pick_dir":
        return lambda threads: brivel.pick_dir(P, table, k=8, level=3, threads=threads)
    d = brivel.pick_dir(P, table, k=8, level=3)
    if kind == "forward":
        return lambda threads, **out: brivel.forward(P, d, table, level=3, threads=threads, **out)
    C = brivel.forward(P, d, table, level=3)
    return lambda threads, **out: brivel.backward(C, d, table, level=3, threads=threads, **out)


def timed(call, threads, repeats, warm_up=0.2):
    """Median of `repeats` calls, after the same call has run for `warm_up` seconds: CPUs that
    were idle (a virtual machine's above all) take tens of milliseconds to run at full speed
    again, which is no part of the call's cost in a steady loop."""
    until = time.perf_counter() + warm_up
    while True:
        call(threads)
        if time.perf_counter() >= until:
            break
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call(threads)
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def _ceiling_worker(commands, results, barrier):
    """One of the independent processes: for every (name, repeats) it is sent, builds the
    call (once), waits for the others, then times the call on one thread."""
    calls = {}
    for name, repeats in iter(commands.get, None):
        if name not in calls:
            calls[name] = make_call(name)
            calls[name](1)  # warm
        barrier.wait()
        results.put(timed(calls[name], 1, repeats))


class Ceiling:
    def __init__(self, processes):
        context = multiprocessing.get_context("spawn")
        self.barrier = context.Barrier(processes)
        self.results = context.Queue()
        self.commands = [context.Queue() for _ in range(processes)]
        self.workers = [context.Process(target=_ceiling_worker,
                                        args=(q, self.results, self.barrier), daemon=True)
                        for q in self.commands]
        for worker in self.workers:
            worker.start()

    def times(self, name, repeats):
        for q in self.commands:
            q.put((name, repeats))
        return [self.results.get() for _ in self.commands]

    def close(self):
        for q in self.commands:
            q.put(None)
        for worker in self.workers:
            worker.join()


def repeats_for(name):
    return {"denoise 2048": 2, "hybrid 2048": 2, "denoise 512": 7, "groups 512": 3,
            "bm3d 512": 3}.get(name, 25)


def efficiency(names, threads, rounds):
    ceiling = Ceiling(threads)
    print(f"{threads} threads and {threads} independent processes, {rounds} rounds alternated;"
          " times in ms, medians")
    print(f"{'call':16} {'1 thread':>10} {f'{threads} threads':>11} {'speed-up':>9} "
          f"{'ceiling':>8} {'efficiency':>11}")
    try:
        for name in names:
            call = make_call(name)
            call(threads)
            repeats = repeats_for(name)
            ones, manys, ceilings = [], [], []
            for _ in range(rounds):
                one = timed(call, 1, repeats)
                ones.append(one)
                manys.append(timed(call, threads, repeats * 3))
                ceilings.append(sum(one / t for t in ceiling.times(name, repeats)))
            one, many, roof = np.median(ones), np.median(manys), np.median(ceilings)
            speedup = one / many
            print(f"{name:16} {1e3 * one:10.2f} {1e3 * many:11.2f} {speedup:9.2f} {roof:8.2f} "
                  f"{100 * speedup / roof:10.0f}%", flush=True)
    finally:
        ceiling.close()


class Callers:
    """Four long-lived Python threads that each make one call when told to, as a thread pool
    or Dask's workers would: starting a Python thread costs a sizeable part of a millisecond
    here, which is no part of the calls' own cost."""

    def __init__(self, calls):
        self.calls = calls
        self.start = threading.Barrier(len(calls) + 1)
        self.done = threading.Barrier(len(calls) + 1)
        self.stopping = False
        self.threads = [threading.Thread(target=self._serve, args=(c,), daemon=True)
                        for c in calls]
        for thread in self.threads:
            thread.start()

    def _serve(self, call):
        while True:
            self.start.wait()
            if self.stopping:
                return
            call()
            self.done.wait()

    def __call__(self):
        self.start.wait()
        self.done.wait()

    def close(self):
        self.stopping = True
        self.start.wait()
        for thread in self.threads:
            thread.join()


def concurrent_callers(threads, rounds):
    print(f"four callers at once on a quarter each, against one call on all ({threads} threads);"
          " new outputs, then into outputs given (out=)")
    for name in ("forward 262144", "backward 262144", "pick_dir 262144"):
        kind, size = name.split()
        quarter_calls = [make_call(f"{kind} {int(size) // 4}") for _ in range(4)]
        whole_call = make_call(name)
        figures = []
        for given in (False, True):
            bind = _into_given if given else functools.partial
            quarters = [bind(q, threads) for q in quarter_calls]
            whole = bind(whole_call, threads)
            callers = Callers(quarters)
            try:
                whole()
                callers()
                ratios = []
                for _ in range(rounds):
                    one = timed(lambda _: whole(), threads, 25)
                    four = timed(lambda _: callers(), threads, 25)
                    ratios.append(four / one)
            finally:
                callers.close()
            figures.append(f"{np.median(ratios):.2f}")
            if kind == "pick_dir":
                break  # its output is a few bytes a patch
        print(f"{name:16} four callers {' and '.join(figures)} times one call", flush=True)


def _into_given(call, threads):
    """The call writing into an output of its own, made once."""
    out = call(threads)
    return lambda: call(threads, out=out)


def _cpu_times():
    """The machine's CPU time so far as (busy, stolen) clock ticks, from Linux's /proc/stat;
    None elsewhere."""
    try:
        with open("/proc/stat") as stat:
            fields = [int(v) for v in stat.readline().split()[1:]]
    except (OSError, ValueError):
        return None
    user, nice, system, _idle, _iowait, irq, softirq, steal = (fields + [0] * 8)[:8]
    return user + nice + system + irq + softirq, steal


def _report_steal(before):
    """How much of the CPU time the machine's host took away while the benchmark ran (on a
    virtual machine): a quiet machine's figures are the ones to compare."""
    after = _cpu_times()
    if before is None or after is None:
        return
    busy, stolen = after[0] - before[0], after[1] - before[1]
    print(f"time stolen by the host while this ran: {100 * stolen / max(busy + stolen, 1):.1f} %"
          " of the CPU time (/proc/stat)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", nargs="*",
                        default=["groups 512", "bm3d 512", "denoise 512", "denoise 2048", "hybrid 2048", "pick_dir 16384",
                                 "pick_dir 262144", "forward 262144", "backward 262144"])
    parser.add_argument("--no-callers", action="store_true")
    options = parser.parse_args()
    before = _cpu_times()
    efficiency(options.only, options.threads, options.rounds)
    if not options.no_callers:
        concurrent_callers(options.threads, options.rounds)
    _report_steal(before)


if __name__ == "__main__":
    main()
