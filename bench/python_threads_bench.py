# SPDX-License-Identifier: BSD-3-Clause
"""The package beside Python's own parallelism: concurrent callers, the README's Dask recipe
and forked children, each against one direct call on every CPU.

    python_threads_bench.py [REPEATS]

Figures are medians of REPEATS rounds (default 11) after a warm-up, in milliseconds; rounds
of the forms compared are taken in turn, so that all see the same drift of the machine's
speed.
"""
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import brivel

TABLE = brivel.direction_table(8, 8)


def interleaved_ms(forms, repeats):
    """Median ms of every form, their rounds taken in turn."""
    times = {name: [] for name in forms}
    for form in forms.values():
        form()
    for _ in range(repeats):
        for name, form in forms.items():
            start = time.perf_counter()
            form()
            times[name].append(time.perf_counter() - start)
    return {name: 1e3 * float(np.median(t)) for name, t in times.items()}


def concurrent_callers(repeats):
    """k Python threads of a pool, each calling on N/k patches at once."""
    P = np.random.default_rng(5).standard_normal((262144, 64))
    d = brivel.pick_dir(P, TABLE, 8, 3)
    calls = {
        "pick_dir": lambda block, g: brivel.pick_dir(block, TABLE, 8, 3),
        "forward": lambda block, g: brivel.forward(block, g, TABLE, 3),
    }
    print("Concurrent Python callers: 8x8 patches, N = 262144, D = 8, k = 8, level 3; k "
          "threads of a ThreadPoolExecutor each call on N/k patches, against one call on N; ms")
    print(f"{'call':<9} {'k':>3} {'k callers':>10} {'one call':>9} {'ratio':>6}")
    for name, call in calls.items():
        for k in (2, 4, 8):
            shares = list(zip(np.array_split(P, k), np.array_split(d, k)))
            with ThreadPoolExecutor(k) as pool:

                def together():
                    for future in [pool.submit(call, *share) for share in shares]:
                        future.result()

                t = interleaved_ms({"k": together, "one": lambda: call(P, d)}, repeats)
            print(f"{name:<9} {k:>3} {t['k']:10.1f} {t['one']:9.1f} {t['k'] / t['one']:6.2f}",
                  flush=True)


def dask_recipe(repeats):
    try:
        import dask.array as da
    except ImportError:
        print("\nDask is not installed: no recipe figures")
        return
    image = np.random.default_rng(6).random((4096, 4096))
    P = brivel.patches(image, 8)

    def directions(block):
        return brivel.pick_dir(block, TABLE, k=8, level=6)[:, None]

    def coefficients(block, g):
        return brivel.forward(block, g[:, 0], TABLE, level=6)

    def graph(chunk):
        lazy = da.from_array(P, chunks=(chunk, 64), name=False)
        d = lazy.map_blocks(directions, chunks=(lazy.chunks[0], (1,)), dtype=np.int64)
        return d, da.map_blocks(coefficients, lazy, d, dtype=np.float64)

    def direct():
        d = brivel.pick_dir(P, TABLE, k=8, level=6)
        return d, brivel.forward(P, d, TABLE, level=6)

    def computed(chunk, **how):
        return lambda: da.compute(*graph(chunk), **how)

    def stored(chunk):
        def run():
            d, C = np.empty((len(P), 1), np.int64), np.empty_like(P)
            da.store(list(graph(chunk)), [d, C], lock=False, scheduler="threads")
        return run

    expected = direct()
    d, C = computed(65536, scheduler="threads")()
    assert np.array_equal(d[:, 0], expected[0]) and np.array_equal(C, expected[1])
    print("\nThe Dask recipe: a 4096-by-4096 image in 8x8 patches (262144), pick_dir then "
          "forward, level 6; ms")
    forms = {"one direct call": direct}
    for chunk in (32768, 65536, 131072):
        forms[f"threaded, chunks of {chunk}, compute"] = computed(chunk, scheduler="threads")
        forms[f"threaded, chunks of {chunk}, store"] = stored(chunk)
    t = interleaved_ms(forms, repeats)
    for name, ms in t.items():
        print(f"{name:<40} {ms:8.1f} {ms / t['one direct call']:6.2f}", flush=True)
    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        return
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        cluster_ms = interleaved_ms({"cluster": computed(65536)}, max(3, repeats // 3))
    print(f"{'LocalCluster, 4 processes x 1 thread':<40} {cluster_ms['cluster']:8.1f} "
          f"{cluster_ms['cluster'] / t['one direct call']:6.2f}")


def forked_children(repeats):
    if not hasattr(os, "fork"):
        return
    P = np.random.default_rng(7).standard_normal((262144, 64))
    brivel.pick_dir(P, TABLE, 8, 3)  # the parent's workers exist from here on
    print("\nForked children, after the parent's workers have started (pick_dir on 262144 "
          "8x8 patches, D = 8, k = 8, level 3)")
    exits = []
    for _ in range(repeats):
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            sys.exit(0)  # through the interpreter's own exit
        os.waitpid(pid, 0)
        exits.append(time.perf_counter() - start)
    print(f"a child that exits at once ends after {1e3 * np.median(exits):.1f} ms (median)")
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        t = interleaved_ms({"1": lambda: brivel.pick_dir(P, TABLE, 8, 3, threads=1),
                            "all": lambda: brivel.pick_dir(P, TABLE, 8, 3)}, 5)
        os.write(write, f"{t['1']} {t['all']}".encode())
        os._exit(0)
    os.close(write)
    one, every = (float(x) for x in os.read(read, 100).split())
    os.waitpid(pid, 0)
    print(f"in a child: {one:.1f} ms on 1 thread, {every:.1f} ms on all "
          f"{brivel_threads()} ({one / every:.1f} times faster)")


def brivel_threads():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 11
    os.environ.pop("BRIVEL_NUM_THREADS", None)
    forked_children(repeats)  # first: before Dask's modules add to what an exit runs
    concurrent_callers(repeats)
    dask_recipe(repeats)


if __name__ == "__main__":
    main()
