# SPDX-License-Identifier: BSD-3-Clause
"""The denoising comparison a reviewer asks for: every block transform through the same
pipeline (cycle spinning, one stage or two with Wiener shrinkage, weighted pasting), beside
scikit-image's non-local means, total variation and cycle-spun wavelet shrinkage, with every
parameter chosen on the study's photographs and reported again on photographs held out.

The rule for choosing: for every method and setting grid below, the setting with the best
mean PSNR over the study's photographs at sigma 20 (noise seed 1) is taken, and then used
unchanged at every sigma and on every photograph, the held-out ones included. The held-out
photographs are never denoised before that choice is made.
"""
import os
import time

import numpy as np

import brivel

N = 8
SIGMAS = [10, 20, 30]
CHOICE_SIGMA = 20
CHOICE_SEED = 1
# Other photographs among scikit-image's samples (gray or colour, taken as gray), cropped to
# their central 512 by 512 where larger, so that every one weighs alike.
HELD_OUT = ["gravel.png", "hubble_deep_field.jpg", "ihc.png", "motorcycle_left.png",
            "retina.jpg", "rocket.jpg", "page.png", "cell.png", "microaneurysms.png"]
CROP = 512
# The settings tried for each method, at sigma 20 on the study's photographs.
GRIDS = {
    "brivel 1 stage": [dict(threshold=t) for t in (3.0, 3.3, 3.6)],
    "brivel 2 stages": [dict(threshold=t, weighted=w) for t in (3.3, 3.8) for w in (False, True)],
    # Two stages, the first the block DCT alone, the second choosing among the directions and
    # the DCT by the least expected error of its Wiener shrinkage; weighted pasting.
    "brivel DCT + directions": [dict(threshold=t) for t in (2.4, 2.7, 3.0)],
    "DCT 1 stage": [dict(threshold=t, weighted=False) for t in (2.5, 2.8, 3.1)],
    "DCT 2 stages": [dict(threshold=t, weighted=w) for t in (2.8, 3.3) for w in (False, True)],
    "2-D Haar 2 stages": [dict(threshold=t, weighted=w) for t in (2.8, 3.3) for w in (False, True)],
    "non-local means": [dict(h=h) for h in (0.6, 0.8, 1.0)],
    "total variation": [dict(weight=w) for w in (0.8, 1.2, 1.6)],
    "cycle-spun wavelet": [dict(shifts=3)],
    "wavelet (plain)": [dict()],
}
METHODS = list(GRIDS)
# Flat parts of camera: pixels whose 9-by-9 neighbourhood of the clean picture has a standard
# deviation below this; outliers are pixels off the clean picture by more than OUTLIER.
FLAT_STD = 2.0
OUTLIER = 15.0


def held_out_pictures():
    from skimage import data_dir, io
    from skimage.color import rgb2gray

    pictures = []
    for name in HELD_OUT:
        path = os.path.join(data_dir, name)
        if not os.path.exists(path):
            continue
        raw = io.imread(path)
        gray = rgb2gray(raw[:, :, :3]) * 255.0 if raw.ndim == 3 else raw.astype(np.float64)
        if raw.dtype == np.uint16:
            gray = gray / 257.0
        top, left = (max(0, (s - CROP) // 2) for s in gray.shape)
        pictures.append((os.path.splitext(name)[0], gray[top:top + CROP, left:left + CROP]))
    return pictures


def block_pipeline(noisy, sigma, forward, back, threshold, weighted, stages):
    """A block transform through the toolkit's own pipeline: every 8-by-8 block at every
    position, a hard threshold at threshold sigma (the mean left alone), then optionally a
    second stage with Wiener shrinkage by the first's blocks; pasted plainly or weighted by
    the inverse of what is left of a block (kept coefficients, or the gains' squared sum)."""
    P = brivel.patches(noisy, N, 1)
    C = forward(P.reshape(-1, N, N))
    kept = brivel.keep(C, hard=threshold * sigma, exempt=1)
    weights = 1.0 / np.maximum(1, np.count_nonzero(kept, axis=1)) if weighted else None
    first = brivel.unpatch(back(kept).reshape(-1, N * N), N, noisy.shape, 1, weights=weights)
    if stages == 1:
        return first
    G = forward(brivel.patches(first, N, 1).reshape(-1, N, N))
    shrunk = brivel.keep(C, wiener=sigma, guide=G, exempt=1)
    gains = np.ones_like(G)
    gains[:, 1:] = 1.0 / (1.0 + (sigma / np.abs(G[:, 1:])) ** 2)
    weights = 1.0 / np.maximum(1.0, (gains ** 2).sum(axis=1)) if weighted else None
    return brivel.unpatch(back(shrunk).reshape(-1, N * N), N, noisy.shape, 1, weights=weights)


def run(method, noisy, sigma, setting, block_method, threads=None):
    from skimage.restoration import (cycle_spin, denoise_nl_means, denoise_tv_chambolle,
                                     denoise_wavelet)

    scaled, s = noisy / 255.0, sigma / 255.0
    if method == "brivel DCT + directions":
        return brivel.denoise(noisy, sigma, method="patches", threshold=setting["threshold"],
                              stages=2, first_stage="dct", candidates="directions+dct",
                              choice="least-error", weighted=True, threads=threads)
    if method.startswith("brivel"):
        stages = 2 if "2" in method else 1
        extra = {"weighted": setting["weighted"]} if stages == 2 else {}
        return brivel.denoise(noisy, sigma, method="patches", threshold=setting["threshold"],
                              stages=stages, threads=threads, **extra)
    if method.startswith(("DCT", "2-D Haar")):
        forward, back = block_method("DCT" if method.startswith("DCT") else "2-D Haar")
        return block_pipeline(noisy, sigma, forward, back, setting["threshold"],
                              setting["weighted"], 2 if "2 stages" in method else 1)
    if method == "non-local means":
        return 255.0 * denoise_nl_means(scaled, h=setting["h"] * s, sigma=s, patch_size=5,
                                        patch_distance=6, fast_mode=True)
    if method == "total variation":
        return 255.0 * denoise_tv_chambolle(scaled, weight=setting["weight"] * s)
    if method == "cycle-spun wavelet":
        return 255.0 * cycle_spin(scaled, denoise_wavelet, max_shifts=setting["shifts"],
                                  func_kw=dict(sigma=s, rescale_sigma=True),
                                  num_workers=1 if threads == 1 else None, channel_axis=None)
    return 255.0 * denoise_wavelet(scaled, sigma=s, rescale_sigma=True)


def outliers(clean, out):
    from scipy.ndimage import uniform_filter

    mean = uniform_filter(clean, 9)
    std = np.sqrt(np.maximum(uniform_filter(clean ** 2, 9) - mean ** 2, 0))
    flat = std < FLAT_STD
    return int(np.count_nonzero(np.abs(out - clean)[flat] > OUTLIER)), int(flat.sum())


def section(pictures, block_method, noisy_version, markdown_table):
    """The review's tables as markdown lines, and the figures it measured."""
    began = time.perf_counter()
    study = [(name, picture) for name, picture, _ in pictures]
    held = held_out_pictures()
    chosen = {}
    for method in METHODS:
        scores = []
        for setting in GRIDS[method]:
            scores.append(np.mean([
                brivel.psnr(p, run(method, noisy_version(p, CHOICE_SIGMA, CHOICE_SEED),
                                   CHOICE_SIGMA, setting, block_method), 255)
                for _, p in study]))
        chosen[method] = GRIDS[method][int(np.argmax(scores))]
    results = {}  # (set, name, sigma) -> method -> psnr
    dots = {}  # held-out name -> method -> outliers in its flat parts at sigma CHOICE_SIGMA
    for label, group in (("study", study), ("held out", held)):
        for index, (name, picture) in enumerate(group):
            for sigma in SIGMAS:
                noisy = noisy_version(picture, sigma, 7 + 100 * index + sigma)
                results[(label, name, sigma)] = {}
                for m in METHODS:
                    out = run(m, noisy, sigma, chosen[m], block_method)
                    results[(label, name, sigma)][m] = brivel.psnr(picture, out, 255)
                    if label == "held out" and sigma == CHOICE_SIGMA:
                        dots.setdefault(name, {})[m] = outliers(picture, out)
    lines = ["\n## Denoising against the baselines reviewers name\n",
             "Every block transform through the same pipeline (every 8-by-8 block at every "
             "position, a hard threshold that leaves the block's mean alone, optionally a "
             "second stage of Wiener shrinkage guided by the first's picture, pasted plainly "
             "or weighted by the inverse of what is left of a block), beside scikit-image's "
             "`denoise_nl_means` (patch 5, distance 6, fast mode, the true sigma), "
             "`denoise_tv_chambolle` and `cycle_spin` over `denoise_wavelet` (shifts up to 3 "
             "each way), and plain `denoise_wavelet` (BayesShrink, the true sigma). The rule "
             f"for choosing: each method's setting with the best mean PSNR on the "
             f"{len(study)} study photographs at sigma {CHOICE_SIGMA} (seed {CHOICE_SEED}), "
             "then unchanged everywhere. The held-out photographs "
             f"({', '.join(n for n, _ in held)}; the central {CROP} by {CROP} of larger ones) "
             "took no part in any choice. One noise draw a photograph and sigma (seeds apart "
             "from the choice's). Chosen: "
             + "; ".join(f"{m} {chosen[m] or 'defaults'}" for m in METHODS) + ".\n"]
    for label, group in (("study", study), ("held out", held)):
        for sigma in SIGMAS:
            rows = []
            for name, _ in group:
                r = results[(label, name, sigma)]
                rows.append([name] + [f"{r[m]:.2f}" for m in METHODS])
            medians = {m: np.median([results[(label, n, sigma)][m] for n, _ in group])
                       for m in METHODS}
            means = {m: np.mean([results[(label, n, sigma)][m] for n, _ in group])
                     for m in METHODS}
            rows.append(["**median**"] + [f"{medians[m]:.2f}" for m in METHODS])
            rows.append(["**mean**"] + [f"{means[m]:.2f}" for m in METHODS])
            lines.append(f"\n{label.capitalize()} photographs, sigma = {sigma} (PSNR, dB):\n")
            lines.append(markdown_table(["photograph"] + METHODS, rows))
    # Outliers in the held-out photographs' flat parts, the same noisy pictures as above.
    rows = [[name, flat] + [dots[name][m][0] for m in METHODS]
            for name, (_, flat) in ((n, dots[n][METHODS[0]]) for n, _ in held)]
    rows.append(["**all**", sum(r[1] for r in rows)]
                + [sum(dots[n][m][0] for n, _ in held) for m in METHODS])
    lines.append(f"\nHeld-out photographs at sigma {CHOICE_SIGMA}: pixels off the clean picture "
                 f"by more than {OUTLIER:.0f} among their flat pixels (9-by-9 neighbourhoods "
                 f"of the clean picture with a standard deviation below {FLAT_STD:.0f}):\n")
    lines.append(markdown_table(["photograph", "flat pixels"] + METHODS, rows))
    # Outliers in camera's flat parts, and times on camera at sigma 20.
    camera = dict(study)["camera"]
    noisy = noisy_version(camera, 20, 0)
    rows = []
    for method in METHODS:
        out = run(method, noisy, 20, chosen[method], block_method)
        count, flat = outliers(camera, out)
        times = []
        for threads in (1, None):
            best = float("inf")
            for _ in range(3):
                start = time.perf_counter()
                run(method, noisy, 20, chosen[method], block_method, threads=threads)
                best = min(best, time.perf_counter() - start)
            times.append(best)
        rows.append([method, count, f"{times[0]:.3f}", f"{times[1]:.3f}"])
    lines.append(f"\nCamera at sigma 20: pixels off the clean picture by more than "
                 f"{OUTLIER:.0f} among its {flat} flat pixels (9-by-9 neighbourhoods of the "
                 f"clean picture with a standard deviation below {FLAT_STD:.0f}), and the "
                 f"best of three run times on one thread and on all {os.cpu_count()} "
                 "(scikit-image's calls other than cycle_spin run on one thread either "
                 "way):\n")
    lines.append(markdown_table(["method", "outliers", "1 thread (s)", "all threads (s)"], rows))
    lines.append(f"\nThis section ran in {time.perf_counter() - began:.0f} s.")
    return lines, results, chosen
