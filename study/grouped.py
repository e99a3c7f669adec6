# SPDX-License-Identifier: BSD-3-Clause
"""The grouped denoiser's study: its default chosen on the study's nine photographs, then
reported on photographs held out.

    grouped.py [--out DIR] [--quick]

Every noisy picture is made as the table of published-BM3D figures (bm3d_nine.csv, beside
this script) was: the clean picture in float64 on 0..255, plus
``numpy.random.default_rng(seed).normal(0, sigma, shape)``, not clipped, handed to every
denoiser as float32; every estimate is clipped to 0..255; PSNR and SSIM with peak 255.

1. Choosing, on the nine study photographs (whole pictures, grey; a colour one as
   0.299 R + 0.587 G + 0.114 B), sigma 10, 25 and 50, seed 0: every setting of GRID, each
   a set of overrides of the first (hard) and second (Wiener) stage over
   ``brivel.group_settings("bm3d", sigma)``. The rule: among the settings whose time on one
   thread on camera at sigma 25 (the median of TIME_RUNS runs) is at most TIME_LIMIT times
   BM3D's, the one with the best mean PSNR over the nine photographs and three sigmas is
   the default (a tie goes to the setting listed first). BM3D's own means per sigma are
   checked against the table's.
2. Reporting, on review.py's held-out photographs (the central 512 by 512, grey as
   review.py makes them), sigma 10, 25 and 50, seeds 0 and 1: the chosen setting, the
   package's method="groups" as it stands, method="bm3d", the patch method's best local
   setting, the patch method's two-stage block DCT, and scikit-image's non-local means (h
   chosen on the nine at sigma 25). PSNR and SSIM, the outliers in flat parts (review.py's
   measure), and every method's time on one thread.
3. A figure of a detail of one held-out photograph at sigma 25.

Writes DIR/study-groups.md and DIR/study/groups_detail.png (DIR is docs by default, a page of
the site; build/study-groups with --quick) and prints the page. --quick: three of the nine,
two held-out photographs, one seed, one timing run; a check that the script runs, whose
figures choose nothing.
"""
import argparse
import csv
import os
import platform
import statistics
import subprocess
import sys
import time

import numpy as np

import brivel

HERE = os.path.dirname(os.path.abspath(__file__))
NINE = ["camera", "astronaut", "coffee", "chelsea", "brick", "grass", "coins", "text", "moon"]
SIGMAS = [10, 25, 50]
CHOICE_SEED = 0
HELD_OUT_SEEDS = [0, 1]
BM3D_TABLE = os.path.join(HERE, "bm3d_nine.csv")
# BM3D's mean PSNR per sigma on the nine may differ from the table's by this much at most.
TABLE_TOLERANCE_DB = 0.1
# A setting takes part in the choice if its time is at most this many times BM3D's.
TIME_LIMIT = 2.0
TIME_RUNS = 3
TIME_PICTURE, TIME_SIGMA = "camera", 25
# Non-local means as scikit-image has it, fast mode, patches 7 by 7 within 11 pixels; h (in
# units of sigma, which it is given) the best of these on the nine at sigma NLM_SIGMA.
NLM_PATCH, NLM_DISTANCE = 7, 11
NLM_H = [0.3, 0.45, 0.6, 0.75, 0.9]
NLM_SIGMA = 25
# The figure: a detail of one held-out photograph (its 512-by-512 crop), seed 0.
FIGURE_PICTURE, FIGURE_SIGMA = "motorcycle_left", 25
FIGURE_ROWS, FIGURE_COLS = slice(150, 342), slice(160, 352)
FIGURE = "groups_detail.png"

# The settings tried: (name, hard-stage overrides, Wiener-stage overrides) over BM3D's
# stages at each sigma. BM3D itself first: the times are measured against it.
COMBINED = {"kinds": "dct+haar2d", "combine": True}
GRID = [
    ("BM3D as published", {}, {}),
    ("Wiener dct+haar2d, combined", {}, COMBINED),
    ("Wiener dct+haar2d, least error", {}, {"kinds": "dct+haar2d", "combine": False}),
    ("Wiener dct+haar2d + 4 directions, combined", {},
     {"kinds": "dct+haar2d", "directions": 4, "combine": True}),
    ("Wiener dct + 4 directions, least error", {},
     {"kinds": "dct", "directions": 4, "combine": False}),
    # Of our own: the directions in the hard stage too; the hard stage's Bior1.5 beside the
    # DCT; the Walsh-Hadamard transform across the group in both stages.
    ("hard bior15 + 4 directions; Wiener dct+haar2d, combined",
     {"kinds": "bior15", "directions": 4}, COMBINED),
    ("hard bior15+dct, combined; Wiener dct+haar2d, combined",
     {"kinds": "bior15+dct", "combine": True}, COMBINED),
    ("Hadamard across; Wiener dct+haar2d, combined",
     {"across": "hadamard"}, dict(COMBINED, across="hadamard")),
]

# The held-out report's methods, in its tables' order.
DEFAULT, PACKAGE, BM3D, LOCAL, DCT2, NLM = ("chosen default", "groups (package)", "bm3d",
                                             "best local", "DCT 2 stages", "non-local means")
METHODS = [DEFAULT, PACKAGE, BM3D, LOCAL, DCT2, NLM]
# The patch method's best setting in the earlier review (the DCT first, then the
# directions and the DCT by least expected error, weighted pasting), and the same pipeline
# with the DCT as its only candidate: the two-stage block DCT.
LOCAL_OPTIONS = dict(method="patches", stages=2, first_stage="dct",
                     candidates="directions+dct", choice="least-error", weighted=True)
DCT2_OPTIONS = dict(method="patches", stages=2, first_stage="dct", candidates="dct",
                    weighted=True)


def log(message):
    print(message, file=sys.stderr, flush=True)


def nine_picture(name):
    """A study photograph as float64 on 0..255, colour as unrounded 0.299 R + 0.587 G +
    0.114 B, as the table of BM3D figures made it."""
    import skimage.data

    picture = getattr(skimage.data, name)().astype(np.float64)
    if picture.ndim == 3:
        picture = picture[..., :3] @ np.array([0.299, 0.587, 0.114])
    return picture


def noisy_version(clean, sigma, seed):
    """What every denoiser is given: unclipped noise, float32."""
    return (clean + np.random.default_rng(seed).normal(0.0, sigma, clean.shape)).astype(
        np.float32)


def scores(clean, estimate):
    """(PSNR, SSIM) of the estimate clipped to 0..255, peak 255."""
    clipped = np.clip(estimate, 0.0, 255.0)
    return brivel.psnr(clean, clipped, 255), brivel.ssim(clean, clipped, 255)


def grouped(noisy, sigma, hard, wiener, threads=None):
    """BM3D's stages at this sigma with a setting's overrides."""
    return brivel.denoise(noisy, sigma, method="bm3d", hard=hard or None,
                          wiener=wiener or None, threads=threads)


def resolved(hard, wiener, sigma):
    """Every field of both stages of a setting at this sigma."""
    stages = brivel.group_settings("bm3d", sigma)
    return {"hard": {**stages["hard"], **hard}, "wiener": {**stages["wiener"], **wiener}}


def same_stages(a, b):
    """Whether two settings' stages are the same, their kinds in any order ("bior15+dct" is
    "dct+bior15")."""
    def canonical(stages):
        return {name: {**stage, "kinds": frozenset(str(stage["kinds"]).split("+"))}
                for name, stage in stages.items()}
    return canonical(a) == canonical(b)


def nlm(noisy, sigma, h):
    from skimage.restoration import denoise_nl_means

    s = sigma / 255.0
    return 255.0 * denoise_nl_means(noisy / 255.0, h=h * s, sigma=s, patch_size=NLM_PATCH,
                                    patch_distance=NLM_DISTANCE, fast_mode=True)


def choose(means, seconds, limit=TIME_LIMIT):
    """The rule: the index of the best mean among the settings whose time is at most `limit`
    times the first's (BM3D's, always among them), the first listed of equal means."""
    best = None
    for index, (mean, took) in enumerate(zip(means, seconds)):
        if took <= limit * seconds[0] and (best is None or mean > means[best]):
            best = index
    return best


def median_seconds(calls, runs):
    """Every call's median time over `runs` runs, the calls taken in turn within each run,
    so that other work on the machine weighs on all of them alike; and the machine's load
    (the mean of its 1-minute load averages at each run's start, None where unknown)."""
    times = [[] for _ in calls]
    loads = []
    for _ in range(runs):
        loads.append(os.getloadavg()[0] if hasattr(os, "getloadavg") else None)
        for index, call in enumerate(calls):
            start = time.perf_counter()
            call()
            times[index].append(time.perf_counter() - start)
    load = None if None in loads else float(np.mean(loads))
    return [statistics.median(t) for t in times], load


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def overrides_text(overrides):
    return ", ".join(f"{k}={v!r}" for k, v in overrides.items()) or "-"


def provenance():
    try:
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True, check=True, cwd=HERE).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True,
                               cwd=HERE).stdout.strip()
        commit += " (with changes not committed)" if dirty else ""
    except (OSError, subprocess.CalledProcessError):
        commit = "unknown"
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f
                       if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    threads = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") \
        else os.cpu_count()
    return commit, cpu, threads


def read_table(names):
    """The table's rows at the choice's seed, for these photographs: (name, sigma) ->
    (noisy PSNR, BM3D PSNR)."""
    with open(BM3D_TABLE, newline="", encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(f) if int(r["seed"]) == CHOICE_SEED]
    table = {(r["picture"], int(float(r["sigma"]))): (float(r["psnr_noisy"]),
                                                      float(r["psnr_bm3d"]))
             for r in rows if r["picture"] in names}
    missing = [(n, s) for n in names for s in SIGMAS if (n, s) not in table]
    if missing:
        raise SystemExit(f"{BM3D_TABLE} lacks {missing}")
    return table


def choosing(nine, time_runs):
    """The grid on the nine: PSNR per setting, sigma and photograph; times; the choice."""
    table = read_table([n for n, _ in nine])
    psnr = {}  # (setting index, sigma) -> [PSNR per photograph]
    for name, clean in nine:
        for sigma in SIGMAS:
            noisy = noisy_version(clean, sigma, CHOICE_SEED)
            # The same noisy picture as the table's, or its figures say nothing of ours.
            noisy_db = brivel.psnr(clean, np.clip(noisy.astype(np.float64), 0, 255), 255)
            if abs(noisy_db - table[(name, sigma)][0]) > 0.0015:
                raise SystemExit(f"{name} at sigma {sigma}: the noisy picture's PSNR is "
                                 f"{noisy_db:.3f}, the table's {table[(name, sigma)][0]}")
            for index, (_, hard, wiener) in enumerate(GRID):
                out = grouped(noisy, sigma, hard, wiener)
                psnr.setdefault((index, sigma), []).append(scores(clean, out)[0])
        log(f"grid: {name} done")
    clean = dict(nine)[TIME_PICTURE]
    noisy = noisy_version(clean, TIME_SIGMA, CHOICE_SEED)
    seconds, load = median_seconds(
        [lambda h=h, w=w: grouped(noisy, TIME_SIGMA, h, w, threads=1) for _, h, w in GRID],
        time_runs)
    log("grid: timed")
    means = [float(np.mean([np.mean(psnr[(i, s)]) for s in SIGMAS])) for i in range(len(GRID))]
    chosen = choose(means, seconds)
    return psnr, seconds, load, means, chosen, table


def load_text(load):
    return "" if load is None else f"; the machine's 1-minute load average {load:.1f}"


def grid_lines(nine, psnr, seconds, load, runs, means, chosen, table):
    lines = []
    rows = []
    for index, (name, hard, wiener) in enumerate(GRID):
        eligible = seconds[index] <= TIME_LIMIT * seconds[0]
        rows.append([("**" + name + "**") if index == chosen else name,
                     overrides_text(hard), overrides_text(wiener)]
                    + [f"{np.mean(psnr[(index, s)]):.3f}" for s in SIGMAS]
                    + [f"{means[index]:.3f}", f"{seconds[index]:.2f}",
                       f"{seconds[index] / seconds[0]:.3f}", "yes" if eligible else "no"])
    lines.append(markdown_table(
        ["setting", "hard overrides", "Wiener overrides"]
        + [f"sigma {s}" for s in SIGMAS]
        + ["mean", "1 thread (s)", "x BM3D", f"within {TIME_LIMIT:g}x"], rows))
    name = GRID[chosen][0]
    lines.append(f"\nThe times: the median of {runs} runs, the settings in turn within each"
                 f"{load_text(load)} at the runs' starts.")
    lines.append(f"\nChosen by the rule: **{name}**, mean {means[chosen]:.3f} dB against "
                 f"BM3D's {means[0]:.3f} ({means[chosen] - means[0]:+.3f} dB), "
                 f"{seconds[chosen] / seconds[0]:.3f} times BM3D's time.")
    best = int(np.argmax(means))
    if best != chosen:
        lines.append(f"The best mean of the whole grid, {means[best]:.3f} dB, is that of "
                     f"{GRID[best][0]}, at {seconds[best] / seconds[0]:.3f} times BM3D's "
                     "time, over the limit.")
    names = [n for n, _ in nine]
    rows = []
    for sigma in SIGMAS:
        ours = psnr[(0, sigma)]
        theirs = [table[(n, sigma)][1] for n in names]
        d = np.array(ours) - np.array(theirs)
        worst = int(np.argmax(np.abs(d)))
        rows.append([sigma, f"{np.mean(theirs):.3f}", f"{np.mean(ours):.3f}",
                     f"{d.mean():+.3f}", f"{d[worst]:+.3f} ({names[worst]})",
                     "yes" if abs(d.mean()) <= TABLE_TOLERANCE_DB else "no"])
    lines.append(f"\nBM3D as published (`method=\"bm3d\"`) on the {len(names)} photographs "
                 "against the table of a published implementation's figures "
                 "(`study/bm3d_nine.csv`: Lebrun's C++ BM3D with the paper's parameters), "
                 "mean PSNR (dB) per sigma; every noisy picture's own PSNR equals the "
                 "table's to 0.0015 dB:\n")
    lines.append(markdown_table(
        ["sigma", "table", "brivel bm3d", "difference", "largest difference (photograph)",
         f"mean within {TABLE_TOLERANCE_DB:g} dB"], rows))
    return lines


def held_out(quick):
    import review

    pictures = review.held_out_pictures()
    found = {n for n, _ in pictures}
    missing = [os.path.splitext(n)[0] for n in review.HELD_OUT
               if os.path.splitext(n)[0] not in found]
    if missing:
        raise SystemExit(f"scikit-image lacks the held-out photographs {missing}")
    if quick:
        pictures = [p for p in pictures if p[0] in (FIGURE_PICTURE, pictures[0][0])]
    return pictures


def runners(chosen, h):
    _, hard, wiener = GRID[chosen]
    return {
        DEFAULT: lambda noisy, sigma, threads=None: grouped(noisy, sigma, hard, wiener, threads),
        PACKAGE: lambda noisy, sigma, threads=None: brivel.denoise(noisy, sigma,
                                                                   method="groups",
                                                                   threads=threads),
        BM3D: lambda noisy, sigma, threads=None: brivel.denoise(noisy, sigma, method="bm3d",
                                                                threads=threads),
        LOCAL: lambda noisy, sigma, threads=None: brivel.denoise(noisy, sigma, threads=threads,
                                                                 **LOCAL_OPTIONS),
        DCT2: lambda noisy, sigma, threads=None: brivel.denoise(noisy, sigma, threads=threads,
                                                                **DCT2_OPTIONS),
        # scikit-image's call runs on one thread either way.
        NLM: lambda noisy, sigma, threads=None: nlm(noisy, sigma, h),
    }


def reporting(pictures, run, seeds):
    """(photograph, sigma, seed) -> method -> (PSNR, SSIM, outliers); flat pixels per
    photograph; the figure's estimates."""
    import review

    results, flat, shown = {}, {}, {}
    for name, clean in pictures:
        for sigma in SIGMAS:
            for seed in seeds:
                noisy = noisy_version(clean, sigma, seed)
                results[(name, sigma, seed)] = {}
                for method in METHODS:
                    out = np.clip(run[method](noisy, sigma), 0.0, 255.0)
                    count, flat[name] = review.outliers(clean, out)
                    results[(name, sigma, seed)][method] = scores(clean, out) + (count,)
                    if (name, sigma, seed) == (FIGURE_PICTURE, FIGURE_SIGMA, seeds[0]):
                        shown[method] = out
                if (name, sigma, seed) == (FIGURE_PICTURE, FIGURE_SIGMA, seeds[0]):
                    shown["noisy"] = noisy.astype(np.float64)
        log(f"held out: {name} done")
    return results, flat, shown


def held_out_lines(pictures, results, flat, seeds, times):
    names = [n for n, _ in pictures]
    lines = []

    def mean_of(name, sigma, method, what):
        return float(np.mean([results[(name, sigma, s)][method][what] for s in seeds]))

    summary = []
    for sigma in SIGMAS:
        rows = [[name] + [f"{mean_of(name, sigma, m, 0):.2f} / {mean_of(name, sigma, m, 1):.4f}"
                          for m in METHODS] for name in names]
        rows.append(["**mean**"] + [
            f"{np.mean([mean_of(n, sigma, m, 0) for n in names]):.2f} / "
            f"{np.mean([mean_of(n, sigma, m, 1) for n in names]):.4f}" for m in METHODS])
        summary.append((sigma, rows[-1]))
        lines.append(f"\nsigma {sigma}: PSNR (dB) / SSIM, each the mean over seeds "
                     f"{', '.join(map(str, seeds))}:\n")
        lines.append(markdown_table(["photograph"] + METHODS, rows))
    lines.append("\nMeans over the held-out photographs, PSNR (dB) / SSIM:\n")
    lines.append(markdown_table(["sigma"] + METHODS,
                                [[sigma] + row[1:] for sigma, row in summary]))
    rows = []
    for sigma in SIGMAS:
        keys = [(n, sigma, s) for n in names for s in seeds]
        d_psnr = np.array([results[k][DEFAULT][0] - results[k][BM3D][0] for k in keys])
        d_ssim = np.array([results[k][DEFAULT][1] - results[k][BM3D][1] for k in keys])
        rows.append([sigma, f"{d_psnr.mean():+.3f}", f"{d_psnr.min():+.3f}",
                     f"{d_psnr.max():+.3f}", f"{int(np.sum(d_psnr > 0))} of {len(keys)}",
                     f"{d_ssim.mean():+.4f}", f"{int(np.sum(d_ssim > 0))} of {len(keys)}"])
    lines.append("\nChosen default - BM3D, over every held-out photograph and seed:\n")
    lines.append(markdown_table(
        ["sigma", "mean PSNR difference (dB)", "smallest", "largest", "default ahead (PSNR)",
         "mean SSIM difference", "default ahead (SSIM)"], rows))
    total_flat = sum(flat[n] for n in names) * len(seeds)
    rows = [[m] + [sum(results[(n, sigma, s)][m][2] for n in names for s in seeds)
                   for sigma in SIGMAS] for m in METHODS]
    lines.append(f"\nOutliers in flat parts: pixels off the clean picture by more than "
                 f"15 among those whose 9-by-9 neighbourhood of the clean picture has a "
                 f"standard deviation below 2 (review.py's measure), summed over the "
                 f"held-out photographs and the seeds ({total_flat} flat pixels in all at "
                 f"every sigma):\n")
    lines.append(markdown_table(["method"] + [f"sigma {s}" for s in SIGMAS], rows))
    lines.append(f"\nTimes on one thread (`threads=1`; scikit-image's non-local means runs "
                 f"on one thread either way), {TIME_PICTURE} (512 by 512) at sigma "
                 f"{TIME_SIGMA}, the median of {times['runs']} runs, the methods in turn"
                 f"{load_text(times['load'])} at the runs' starts:\n")
    lines.append(markdown_table(["method", "1 thread (s)", "x BM3D"],
                                [[m, f"{times[m]:.3f}", f"{times[m] / times[BM3D]:.2f}"]
                                 for m in METHODS]))
    return lines


def figure(path, clean, shown):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels = [("clean", clean), (f"noisy, sigma {FIGURE_SIGMA}", shown["noisy"])]
    panels += [(m, shown[m]) for m in (DEFAULT, BM3D, LOCAL, NLM)]
    fig, axes = plt.subplots(2, 3, figsize=(8.4, 6.2), layout="constrained")
    for ax, (title, image) in zip(axes.flat, panels):
        ax.imshow(np.clip(image[FIGURE_ROWS, FIGURE_COLS], 0, 255), cmap="gray", vmin=0,
                  vmax=255, interpolation="nearest")
        if title != "clean":
            title += f", {brivel.psnr(clean, np.clip(image, 0, 255), 255):.2f} dB"
        ax.set_title(title, fontsize=10)
        ax.axis("off")
    fig.get_layout_engine().set(w_pad=0.1, h_pad=0.1)
    fig.savefig(path, dpi=80)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", help="where the page and its figure go (default docs)")
    parser.add_argument("--quick", action="store_true",
                        help="a few photographs, one seed, one timing run: a check that it runs")
    options = parser.parse_args(argv)
    out = options.out or os.path.join(HERE, "..", "build" if options.quick else "docs")
    if options.quick and not options.out:
        out = os.path.join(out, "study-groups")
    os.makedirs(os.path.join(out, "study"), exist_ok=True)
    sys.path.insert(0, HERE)
    began = time.perf_counter()
    commit, cpu, threads = provenance()
    names = NINE[:3] if options.quick else NINE
    nine = [(name, nine_picture(name)) for name in names]
    time_runs = 1 if options.quick else TIME_RUNS
    seeds = HELD_OUT_SEEDS[:1] if options.quick else HELD_OUT_SEEDS

    psnr, seconds, load, means, chosen, table = choosing(nine, time_runs)
    nlm_means = [np.mean([brivel.psnr(clean, np.clip(nlm(noisy_version(clean, NLM_SIGMA,
                                                                       CHOICE_SEED),
                                                         NLM_SIGMA, h), 0, 255), 255)
                          for _, clean in nine]) for h in NLM_H]
    h = NLM_H[int(np.argmax(nlm_means))]
    log(f"non-local means: h = {h} sigma")

    pictures = held_out(options.quick)
    run = runners(chosen, h)
    results, flat, shown = reporting(pictures, run, seeds)
    clean = dict(nine)[TIME_PICTURE]
    noisy = noisy_version(clean, TIME_SIGMA, CHOICE_SEED)
    medians, held_load = median_seconds(
        [lambda m=m: run[m](noisy, TIME_SIGMA, threads=1) for m in METHODS], time_runs)
    times = dict(zip(METHODS, medians), runs=time_runs, load=held_load)
    log("held out: timed")

    _, hard, wiener = GRID[chosen]
    same = [s for s in SIGMAS
            if same_stages(resolved(hard, wiener, s), brivel.group_settings("groups", s))]
    if same == SIGMAS:
        package = "the same stages as the chosen default at every sigma"
    elif same:
        package = f"the chosen default's stages at sigma {', '.join(map(str, same))} only"
    else:
        package = "not the chosen default's stages at any sigma"
    package_stages, bm3d_stages = (brivel.group_settings(m, TIME_SIGMA) for m in ("groups", "bm3d"))
    package_overrides = {f"{stage}[{k!r}]": v for stage in ("hard", "wiener")
                         for k, v in package_stages[stage].items() if bm3d_stages[stage][k] != v}
    lines = [
        "# The grouped denoiser: its default chosen on the nine, reported on held-out "
        "photographs",
        "",
        f"Made by `study/grouped.py{' --quick' if options.quick else ''}` (part of "
        f"`make study`) with brivel {brivel.__version__}, commit {commit}, on {cpu} with "
        f"{threads} threads: the PSNR runs on all of them, the timing runs on one. Other "
        "work may have run on the machine at the same time; the times are one run's. "
        "It took {run_time} s.",
        "",
        "Every noisy picture is the clean one in float64 on 0..255 plus "
        "`numpy.random.default_rng(seed).normal(0, sigma, shape)`, not clipped, given to "
        "every denoiser as float32; every estimate is clipped to 0..255; PSNR and SSIM "
        "(`brivel.ssim`) with peak 255.",
        "",
        "## Choosing on the nine",
        "",
        f"The study's {len(nine)} photographs ({', '.join(names)}), whole, grey (a colour "
        f"one as 0.299 R + 0.587 G + 0.114 B), at sigma "
        f"{', '.join(map(str, SIGMAS))}, seed {CHOICE_SEED}. Every setting is a set of "
        "overrides of the hard-thresholding and Wiener stages over "
        "`brivel.group_settings(\"bm3d\", sigma)` (at sigma 50 BM3D's Wiener stage has "
        "12-by-12 patches; the overrides keep them).",
        "",
        f"**The rule.** Among the settings whose time on one thread on {TIME_PICTURE} "
        f"(512 by 512, sigma {TIME_SIGMA}; the median of {time_runs} runs) is at most "
        f"{TIME_LIMIT:g} times BM3D's, the one with the best mean PSNR over the "
        f"{len(nine)} photographs and {len(SIGMAS)} sigmas is the default; of equal means, "
        "the one listed first.",
        "",
        "Mean PSNR (dB) over the photographs per sigma, the mean of the three, and the "
        "time (the chosen setting in bold):",
        "",
    ]
    lines += grid_lines(nine, psnr, seconds, load, time_runs, means, chosen, table)
    lines += [
        "",
        "## Reporting on the held-out photographs",
        "",
        f"The held-out photographs of `study/review.py` ({', '.join(n for n, _ in pictures)}: "
        "the central 512 by 512, grey as review.py makes them, scikit-image's rgb2gray for a "
        f"colour one), sigma {', '.join(map(str, SIGMAS))}, seeds "
        f"{', '.join(map(str, seeds))}; none of them took part in any choice. The methods:",
        "",
        f"- {DEFAULT}: {GRID[chosen][0]}, the setting the rule chose;",
        f"- {PACKAGE}: `method=\"groups\"` as the package has it in this run, {package} "
        f"(at sigma {TIME_SIGMA}, BM3D's stages with {overrides_text(package_overrides)});",
        f"- {BM3D}: `method=\"bm3d\"`, BM3D as published;",
        f"- {LOCAL}: the patch method's best setting in the earlier review, "
        "`method=\"patches\", stages=2, first_stage=\"dct\", candidates=\"directions+dct\", "
        "choice=\"least-error\", weighted=True`;",
        f"- {DCT2}: the two-stage block DCT as the same patch method, "
        "`method=\"patches\", stages=2, first_stage=\"dct\", candidates=\"dct\", "
        "weighted=True` (every 8-by-8 block at every position, 2.7 sigma hard thresholds, "
        "then Wiener shrinkage by the first stage's blocks);",
        f"- {NLM}: scikit-image's `denoise_nl_means`, fast mode, patch {NLM_PATCH}, distance "
        f"{NLM_DISTANCE}, sigma given, h = {h:g} sigma, the best of "
        f"{', '.join(f'{x:g}' for x in NLM_H)} sigma on the {len(nine)} photographs at sigma "
        f"{NLM_SIGMA} (mean PSNR "
        f"{', '.join(f'{m:.3f}' for m in nlm_means)} dB).",
    ]
    lines += held_out_lines(pictures, results, flat, seeds, times)
    lines += [
        "",
        "## A detail",
        "",
        f"{FIGURE_PICTURE} at sigma {FIGURE_SIGMA}, seed {seeds[0]}: rows "
        f"{FIGURE_ROWS.start} to {FIGURE_ROWS.stop - 1} and columns {FIGURE_COLS.start} to "
        f"{FIGURE_COLS.stop - 1} of its 512-by-512 crop; each title gives the PSNR of the "
        "whole crop.",
        "",
        f"![{FIGURE_PICTURE} at sigma {FIGURE_SIGMA}: clean, noisy, the chosen default, BM3D, "
        f"the best local method and non-local means](study/{FIGURE})",
    ]
    figure(os.path.join(out, "study", FIGURE), dict(pictures)[FIGURE_PICTURE], shown)
    text = "\n".join(lines).replace("{run_time}", f"{time.perf_counter() - began:.0f}") + "\n"
    with open(os.path.join(out, "study-groups.md"), "w", encoding="utf-8") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    sys.exit(main())
