# SPDX-License-Identifier: BSD-3-Clause
"""Times keeping, thresholding and denoising in the Python package.

    experiments_bench.py [--scale]

- brivel.keep (k a patch, a budget, hard and soft thresholds) against np.abs on the same
  array (a pass over memory) and against the NumPy forms a user writes without it (a sort or
  a partition of every row), on one thread and on every CPU;
- brivel.denoise on a 512-by-512 picture with every position (step 1: 255025 overlapping
  8-by-8 patches, 8 directions), the time split by step (the separate calls it stands for,
  timed one by one) against pick_dir alone on the same patches;
- with --scale, denoise on 1, 16 and 100 megapixel pictures, each in a fresh process, with
  its time and peak memory.

Figures are medians of REPEATS rounds after a warm-up, in milliseconds.
"""
import os
import subprocess
import sys

import numpy as np

import brivel
from timing import median_ms

REPEATS = 7
TABLE = brivel.direction_table(8, 8)


def keep_figures():
    P = np.random.default_rng(1).standard_normal((262144, 64)) * 40
    C = brivel.forward(P, brivel.pick_dir(P, TABLE, 8), TABLE)
    k = 8
    numpy_forms = {
        "k": lambda: np.where(np.abs(C) >= -np.sort(-np.abs(C), axis=1)[:, k - 1:k], C, 0.0),
        "k (partition)": lambda: np.where(
            np.abs(C) >= np.partition(np.abs(C), 64 - k, axis=1)[:, 64 - k:64 - k + 1], C, 0.0),
        "budget": lambda: np.where(np.abs(C) >= np.partition(np.abs(C).ravel(), C.size - 8 * len(C))[
            C.size - 8 * len(C)], C, 0.0),
        "hard": lambda: np.where(np.abs(C) > 50.0, C, 0.0),
        "soft": lambda: np.sign(C) * np.maximum(np.abs(C) - 50.0, 0.0),
    }
    rules = {"k": {"k": k}, "k (partition)": None, "budget": {"budget": 8 * len(C)},
             "hard": {"hard": 50.0}, "soft": {"soft": 50.0}}
    print(f"Keeping and thresholding (262144 patches of 64 coefficients, 128 MB), ms; "
          f"medians of {REPEATS}")
    print(f"{'rule':<14} {'threads':>7} {'brivel.keep':>12} {'np.abs':>8} {'keep/abs':>9} "
          f"{'NumPy form':>11} {'NumPy/keep':>11}")
    for name, form in numpy_forms.items():
        if rules[name] is None:
            t_numpy = median_ms(form, 3)
            print(f"{name:<14} {'1':>7} {'':>12} {'':>8} {'':>9} {t_numpy:11.1f}")
            continue
        t_numpy = median_ms(form, 3)
        for threads in (1, None):
            t_keep = median_ms(lambda: brivel.keep(C, **rules[name], threads=threads), REPEATS)
            t_abs = median_ms(lambda: np.abs(C), REPEATS)
            label = "1" if threads == 1 else "all"
            print(f"{name:<14} {label:>7} {t_keep:12.1f} {t_abs:8.1f} {t_keep / t_abs:9.2f} "
                  f"{t_numpy:11.1f} {t_numpy / t_keep:11.1f}", flush=True)


def patch_denoise(*args, **options):
    """The patch method, which these figures are of."""
    return brivel.denoise(*args, method="patches", **options)


def grouped_figures():
    """The grouped methods on a 512-by-512 picture at sigma 25: the default and BM3D as
    published, on one thread and on every CPU."""
    y, x = np.mgrid[0:512, 0:512]
    clean = 128 + 60 * np.sin(0.05 * x + 0.08 * y) + 40 * (x > y)
    noisy = clean + np.random.default_rng(2).normal(0, 25, clean.shape)
    print("\ngrouped denoising: 512-by-512 picture, sigma 25, two stages; ms, medians of "
          f"{REPEATS}")
    for method in ("groups", "bm3d"):
        one = median_ms(lambda: brivel.denoise(noisy, 25, method=method, threads=1), REPEATS)
        every = median_ms(lambda: brivel.denoise(noisy, 25, method=method), REPEATS)
        print(f"{method}: one thread {one:.0f} ms, every CPU {every:.0f} ms "
              f"({one / every:.2f} times)", flush=True)


def denoise_figures():
    y, x = np.mgrid[0:512, 0:512]
    clean = 128 + 60 * np.sin(0.05 * x + 0.08 * y) + 40 * (x > y)
    noisy = clean + np.random.default_rng(2).normal(0, 20, clean.shape)
    print("\ndenoise: 512-by-512 picture, every position (255025 patches of 8-by-8), 8 "
          "directions, sigma 20; ms, medians of 7")
    for threads in (None, 1):
        label = "every CPU" if threads is None else "one thread"
        # unpatch takes no threads=: the setting keeps it on one thread with the rest.
        if threads is None:
            os.environ.pop("BRIVEL_NUM_THREADS", None)
        else:
            os.environ["BRIVEL_NUM_THREADS"] = str(threads)
        total = median_ms(lambda: brivel.denoise(noisy, 20, method="patches", threads=threads),
                          REPEATS)
        P = brivel.patches(noisy, 8, 1)
        d = brivel.pick_dir(P, TABLE, 8, threads=threads)
        C = brivel.forward(P, d, TABLE, threads=threads)
        kept = brivel.keep(C, hard=66.0, exempt=1, threads=threads)
        back = brivel.backward(kept, d, TABLE, threads=threads)
        steps = {
            "patches": lambda: brivel.patches(noisy, 8, 1),
            "pick_dir": lambda: brivel.pick_dir(P, TABLE, 8, threads=threads),
            "forward": lambda: brivel.forward(P, d, TABLE, threads=threads),
            "keep": lambda: brivel.keep(C, hard=66.0, exempt=1, threads=threads),
            "backward": lambda: brivel.backward(kept, d, TABLE, threads=threads),
            "unpatch": lambda: brivel.unpatch(back, 8, noisy.shape, 1),
        }
        split = {name: median_ms(call, 5) for name, call in steps.items()}
        parts = ", ".join(f"{name} {ms:.1f}" for name, ms in split.items())
        print(f"{label}: denoise {total:.1f} ms = {total / split['pick_dir']:.2f} times "
              f"pick_dir alone; the separate calls: {parts} (sum {sum(split.values()):.1f})",
              flush=True)
        # Two stages against one, interleaved so that a slow spell hits both alike.
        # The hybrid: the DCT first, then the directions and the DCT by the least error.
        one, two, weighted, hybrid = [], [], [], []
        for _ in range(REPEATS):
            one.append(median_ms(lambda: patch_denoise(noisy, 20, threads=threads), 1))
            two.append(median_ms(lambda: patch_denoise(noisy, 20, stages=2, threads=threads), 1))
            weighted.append(median_ms(lambda: patch_denoise(noisy, 20, stages=2, weighted=True,
                                                            threads=threads), 1))
            hybrid.append(median_ms(lambda: patch_denoise(
                noisy, 20, stages=2, threshold=2.7, first_stage="dct", candidates="directions+dct",
                choice="least-error", weighted=True, threads=threads), 1))
        one_ms, two_ms, weighted_ms, hybrid_ms = (float(np.median(v))
                                                  for v in (one, two, weighted, hybrid))
        print(f"{label}: two stages {two_ms:.1f} ms = {two_ms / one_ms:.2f} times one stage "
              f"({one_ms:.1f} ms); weighted {weighted_ms:.1f} ms = {weighted_ms / one_ms:.2f} "
              f"times; the DCT, then the directions and the DCT by the least error {hybrid_ms:.1f}"
              f" ms = {hybrid_ms / one_ms:.2f} times", flush=True)
    os.environ.pop("BRIVEL_NUM_THREADS", None)


SCALE_CHILD = """
import sys, time
import numpy as np
import brivel
side = int(sys.argv[1])
rng = np.random.default_rng(3)
noisy = rng.normal(128, 20, (side, side))
start = time.perf_counter()
out = brivel.denoise(noisy, 20, method="patches")
elapsed = time.perf_counter() - start
# The peak of this process's own memory (VmHWM; ru_maxrss would count the parent's at the
# fork that started it).
with open("/proc/self/status") as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM")) / 1024
print(f"{elapsed:.2f} {peak:.0f}")
"""


def scale_figures():
    print("\ndenoise at scale (every position, 8 directions), each in a fresh process: "
          "seconds and peak memory (VmHWM, MB: the interpreter, NumPy, the noisy picture and "
          "the result included)")
    for megapixels, side in ((1, 1000), (16, 4000), (100, 10000)):
        run = subprocess.run([sys.executable, "-c", SCALE_CHILD, str(side)],
                             capture_output=True, text=True, timeout=3600)
        if run.returncode != 0:
            print(f"{megapixels} MP: failed: {run.stderr.strip()[-300:]}")
            continue
        seconds, peak = run.stdout.split()
        picture_mb = side * side * 8 / 2**20
        print(f"{megapixels:>4} MP ({side}-by-{side}, the picture {picture_mb:.0f} MB): "
              f"{float(seconds):.2f} s, peak {peak} MB", flush=True)


def main():
    os.environ.pop("BRIVEL_NUM_THREADS", None)
    keep_figures()
    grouped_figures()
    denoise_figures()
    if "--scale" in sys.argv:
        scale_figures()


if __name__ == "__main__":
    main()
