# SPDX-License-Identifier: BSD-3-Clause
"""How the direction-adaptive Haar transform stands against the block transforms a reader
compares it with, on real photographs.

    brivel_study.py [FOLDER] [--out DIR] [--quick]

FOLDER holds the photographs (PNG or JPEG; colour ones are taken as gray, luma by
scikit-image's rgb2gray, 0 .. 255); by default the sample photographs that scikit-image ships
(camera, astronaut, coffee, chelsea, brick, grass, coins, text, moon). For every photograph:

- Approximation: 8-by-8 blocks, the K largest coefficients of every block kept, for K = 1 ..
  32 of 64, with the direction-adaptive transform (8 directions, picked by pick_dir with the
  same K), plain 1-D Haar of the row scan, the separable 2-D Haar transform of each block
  (PyWavelets' wavedec2, level 3) and the 2-D DCT of each block (scipy.fft.dctn, orthonormal).
  The directions cost log2(8) = 3 bits a block, 3/64 bits a pixel; the rate-distortion curves
  count them as extra coefficients at 16 bits a coefficient (an 8-bit value and its place).
- Coded rates: every coefficient quantised with a uniform step (5 to 50), its rate estimated
  by brivel.coded_rate (one zeroth-order model a coefficient position, plus the directions'
  own model), in bits a pixel, for the same three block transforms and for the directions
  picked plainly and rate-aware (pick_dir's rate_weight lambda = 2 ln 2 step^2 / 12 over the
  directions' bits, -log2 of their shares in the plain choice).
- Denoising: white Gaussian noise of sigma 10, 20, 30, over three seeds (the spread across
  seeds reported beside the means); every method with the same
  cycle spinning (every 8-by-8 block at every position, pasted back by averaging) and a hard
  threshold at t sigma that leaves the first coefficient (the block's mean) alone, t chosen
  per method by a sweep at sigma 20; and scikit-image's denoise_wavelet with its defaults
  (BayesShrink, soft, db1 on the whole picture) given the true sigma.

- Against the baselines reviewers name (study/review.py): the same pipeline options for
  every block transform (one stage or two with Wiener shrinkage, weighted pasting),
  scikit-image's non-local means, total variation and cycle-spun wavelet shrinkage, every
  setting chosen on these photographs at sigma 20 and reported again on held-out ones;
  outliers in camera's flat parts; run times on one thread and on all.

Prints a table per photograph and the means, writes them to DIR/study.md (default
build/study) with the figures rate_distortion.png, coded_rate.png, denoising.png and
examples.png, and the toolkit's version and commit.
"""
import argparse
import math
import os
import subprocess
import sys
import time

import numpy as np

import brivel

PHOTOGRAPHS = ["camera", "astronaut", "coffee", "chelsea", "brick", "grass", "coins", "text",
               "moon"]
KEPT = [1, 2, 4, 6, 8, 12, 16, 24, 32]
SIGMAS = [10, 20, 30]
THRESHOLDS = [2.5, 2.8, 3.1, 3.4, 3.7]
QUANTISER_STEPS = [5, 8, 12, 20, 32, 50]
SEEDS = [0, 1, 2]
N = 8
DIRECTIONS = 8
SIDE_BITS_PER_PIXEL = math.log2(DIRECTIONS) / (N * N)
BITS_PER_COEFFICIENT = 16
# A rebuilt picture exact to rounding has a PSNR of hundreds of dB (moon, a picture enlarged
# two times, is rebuilt exactly by 16 2-D Haar coefficients a block): from this many dB on a
# rebuild is reported as exact, and kept out of the means, which then say over how many
# photographs they are taken; the medians take exact rebuilds as the best there is.
EXACT_DB = 99.0

TABLE = brivel.direction_table(N, DIRECTIONS)
IDENTITY = brivel.direction_table(N, 1)


def load(folder):
    """(name, gray picture 0 .. 255, colour picture or None) for every photograph."""
    from skimage import io
    from skimage.color import rgb2gray

    if folder is None:
        import skimage

        folder = skimage.data_dir
        files = [os.path.join(folder, name + ".png") for name in PHOTOGRAPHS]
    else:
        files = sorted(os.path.join(folder, f) for f in os.listdir(folder)
                       if f.lower().endswith((".png", ".jpg", ".jpeg")))
    pictures = []
    for path in files:
        raw = io.imread(path)
        if raw.ndim == 3:
            colour = raw[:, :, :3].astype(np.float64)
            gray = rgb2gray(raw[:, :, :3]) * 255.0
        else:
            colour, gray = None, raw.astype(np.float64)
        if raw.dtype == np.uint16:
            gray, colour = gray / 257.0, None if colour is None else colour / 257.0
        pictures.append((os.path.splitext(os.path.basename(path))[0], gray, colour))
    return pictures


# --- The block transforms, each on a stack of blocks (count, 8, 8).

def haar2d(blocks):
    import pywt

    coefficients = pywt.wavedec2(blocks, "haar", mode="periodization", level=3, axes=(1, 2))
    array, slices = pywt.coeffs_to_array(coefficients, axes=(1, 2))
    return array, slices


def haar2d_inverse(array, slices):
    import pywt

    coefficients = pywt.array_to_coeffs(array, slices, output_format="wavedec2")
    return pywt.waverec2(coefficients, "haar", mode="periodization", axes=(1, 2))


def dct(blocks):
    from scipy import fft

    return fft.dctn(blocks, type=2, norm="ortho", axes=(1, 2))


def dct_inverse(coefficients):
    from scipy import fft

    return fft.idctn(coefficients, type=2, norm="ortho", axes=(1, 2))


def block_method(name):
    """forward(blocks) -> (count, 64) coefficients and back(coefficients) -> blocks, the
    block's mean first."""
    if name == "2-D Haar":
        state = {}

        def forward(blocks):
            array, state["slices"] = haar2d(blocks)
            return array.reshape(len(blocks), N * N)

        def back(flat):
            return haar2d_inverse(flat.reshape(-1, N, N), state["slices"])

        return forward, back
    return (lambda blocks: dct(blocks).reshape(len(blocks), N * N),
            lambda flat: dct_inverse(flat.reshape(-1, N, N)))


def approximations(picture, k):
    """PSNR of every method keeping k coefficients a block."""
    results = {}
    result = brivel.approximate(picture, N, k=k, directions=DIRECTIONS, peak=255)
    results["directional"] = result.psnr
    results["1-D Haar"] = result.plain_psnr
    blocks = brivel.patches(picture, N).reshape(-1, N, N)
    for name in ("2-D Haar", "DCT"):
        forward, back = block_method(name)
        kept = brivel.keep(forward(blocks), k=k)
        rebuilt = brivel.unpatch(back(kept).reshape(-1, N * N), N, picture.shape)
        results[name] = brivel.psnr(picture, rebuilt, 255)
    return {name: math.inf if db >= EXACT_DB else db for name, db in results.items()}


def shown(db):
    return "exact" if math.isinf(db) else f"{db:.2f}"


def means_and_medians(values_by_photograph, methods):
    """Means over the photographs that no method rebuilds exactly (and how many), and
    medians over all of them."""
    finite = [v for v in values_by_photograph if all(math.isfinite(v[m]) for m in methods)]
    means = {m: float(np.mean([v[m] for v in finite])) if finite else math.nan for m in methods}
    medians = {m: float(np.median([v[m] for v in values_by_photograph])) for m in methods}
    return means, medians, len(finite)


def spun(picture, noisy, sigma, name, t):
    """Hard thresholding at t sigma with cycle spinning, for a block transform or ours."""
    if name == "directional":
        return brivel.denoise(noisy, sigma, method="patches", threshold=t)
    forward, back = block_method(name)
    blocks = brivel.patches(noisy, N, 1).reshape(-1, N, N)
    kept = brivel.keep(forward(blocks), hard=t * sigma, exempt=1)
    return brivel.unpatch(back(kept).reshape(-1, N * N), N, noisy.shape, 1)


def coded(picture, step):
    """(bits a pixel, PSNR) of every method at one quantiser step: coefficients rounded to
    multiples of the step, their rate by coded_rate, the directions' rate included."""
    results = {}
    P = brivel.patches(picture, N)
    pixels = picture.size
    plain = brivel.pick_dir(P, TABLE, 8)
    shares = np.bincount(plain, minlength=DIRECTIONS) + 1.0
    bits = np.log2(shares.sum() / shares)
    weight = 2.0 * math.log(2.0) * step * step / 12.0
    for label, d in (("directional", plain),
                     ("rate-aware", brivel.pick_dir(P, TABLE, 8, rate_weight=weight,
                                                    direction_bits=bits))):
        C = brivel.forward(P, d, TABLE)
        rate = brivel.coded_rate(C, step, d)
        back = brivel.backward(np.round(C / step) * step, d, TABLE)
        results[label] = (rate.total / pixels,
                          brivel.psnr(picture, brivel.unpatch(back, N, picture.shape), 255))
    blocks = P.reshape(-1, N, N)
    for name in ("2-D Haar", "DCT"):
        forward, back = block_method(name)
        C = forward(blocks)
        rate = brivel.coded_rate(C, step)
        rebuilt = brivel.unpatch(back(np.round(C / step) * step).reshape(-1, N * N), N,
                                 picture.shape)
        results[name] = (rate.total / pixels, brivel.psnr(picture, rebuilt, 255))
    return results


def provenance():
    """The toolkit's version and, in a git checkout, the commit."""
    try:
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True, check=True,
                                cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        commit = "unknown"
    return f"brivel {brivel.__version__}, commit {commit}"


def noisy_version(picture, sigma, seed):
    return picture + np.random.default_rng(seed).normal(0.0, sigma, picture.shape)


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--out", default=os.path.join("build", "study"))
    parser.add_argument("--quick", action="store_true",
                        help="three photographs, fewer counts: a check that it runs")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    pictures = load(options.folder)
    kept_counts = KEPT
    if options.quick:
        pictures, kept_counts = pictures[:3], [2, 8]
    began = time.perf_counter()
    report = [f"# Study: {len(pictures)} photographs, 8-by-8 blocks, {DIRECTIONS} directions",
              "", f"Made by {provenance()}; `make study` runs it again.", ""]

    # --- Approximation.
    methods = ["directional", "2-D Haar", "DCT", "1-D Haar"]
    approx = {}  # name -> k -> method -> psnr
    for name, picture, _ in pictures:
        approx[name] = {k: approximations(picture, k) for k in kept_counts}
    report.append(f"## Approximation: PSNR (dB) keeping K of 64 coefficients a block\n\n"
                  f"The directions cost {SIDE_BITS_PER_PIXEL:.3f} bits a pixel "
                  f"(3 bits a block). A picture rebuilt exactly to rounding ({EXACT_DB:.0f} dB "
                  f"or more) is reported as exact; the means leave out the photographs that "
                  f"some method rebuilds exactly (and say over how many they are taken), the "
                  f"medians take every photograph.\n")
    k_shown = 8 if 8 in kept_counts else kept_counts[-1]
    rows = []
    def difference(a, b):
        return "exact" if math.isinf(a) or math.isinf(b) else f"{a - b:+.2f}"

    for name, _, _ in pictures:
        r = approx[name][k_shown]
        rows.append([name] + [shown(r[m]) for m in methods] +
                    [difference(r['directional'], r['2-D Haar']),
                     difference(r['directional'], r['DCT'])])
    mean, median, count = means_and_medians([approx[n][k_shown] for n, _, _ in pictures],
                                            methods)
    rows.append([f"**mean** (of {count})"] + [f"{mean[m]:.2f}" for m in methods] +
                [f"{mean['directional'] - mean['2-D Haar']:+.2f}",
                 f"{mean['directional'] - mean['DCT']:+.2f}"])
    rows.append(["**median**"] + [shown(median[m]) for m in methods] + ["", ""])
    report.append(f"K = {k_shown}:\n")
    report.append(markdown_table(["photograph"] + methods + ["dir. - 2-D Haar", "dir. - DCT"],
                                 rows))
    rows = []
    for k in kept_counts:
        means, medians, count = means_and_medians([approx[n][k] for n, _, _ in pictures],
                                                  methods)
        rows.append([k, count] + [f"{means[m]:.2f} / {shown(medians[m])}" for m in methods])
    report.append("\nMeans (over the photographs no method rebuilds exactly) and medians "
                  "(over all), every K:\n")
    report.append(markdown_table(["K", "photographs in the means"]
                                 + [f"{m} (mean / median)" for m in methods], rows))

    # --- Coded rates.
    coded_methods = ["directional", "rate-aware", "2-D Haar", "DCT"]
    rates = {name: {step: coded(picture, step) for step in QUANTISER_STEPS}
             for name, picture, _ in pictures}
    report.append("\n## Coded rates: bits a pixel and PSNR (dB) at a quantiser step\n\n"
                  "Uniform quantisation, the rate by `coded_rate` (one zeroth-order model a "
                  "coefficient position; the directions' own model included for the two "
                  "direction-adaptive rows). Means over the photographs:\n")
    rows = []
    for step in QUANTISER_STEPS:
        row = [step]
        for m in coded_methods:
            bpp = np.mean([rates[n][step][m][0] for n, _, _ in pictures])
            db = np.mean([rates[n][step][m][1] for n, _, _ in pictures])
            row.append(f"{bpp:.3f} / {db:.2f}")
        rows.append(row)
    report.append(markdown_table(["step"] + [f"{m} (bpp / dB)" for m in coded_methods], rows))
    step_shown = 20
    rows = [[name] + [f"{rates[name][step_shown][m][0]:.3f} / {rates[name][step_shown][m][1]:.2f}"
                      for m in coded_methods] for name, _, _ in pictures]
    report.append(f"\nStep {step_shown}, per photograph:\n")
    report.append(markdown_table(["photograph"] + [f"{m} (bpp / dB)" for m in coded_methods],
                                 rows))

    # --- Denoising: thresholds chosen at sigma 20, then every sigma.
    spun_methods = ["directional", "2-D Haar", "DCT"]
    chosen = {}
    for method in spun_methods:
        gains = []
        for t in THRESHOLDS:
            gain = np.mean([brivel.psnr(p, spun(p, noisy_version(p, 20, 1), 20, method, t), 255)
                            for _, p, _ in pictures])
            gains.append(gain)
        chosen[method] = THRESHOLDS[int(np.argmax(gains))]
    from skimage.restoration import denoise_wavelet

    denoised = {}  # name -> sigma -> method -> psnr, the mean over the seeds
    by_seed = {}  # sigma -> method -> seed -> mean psnr over the photographs
    examples = {}
    for index, (name, picture, _) in enumerate(pictures):
        denoised[name] = {}
        for sigma in SIGMAS:
            rows_by_seed = []
            for seed in SEEDS:
                noisy = noisy_version(picture, sigma, 100 * index + sigma + 10000 * seed)
                row = {"noisy": brivel.psnr(picture, noisy, 255)}
                for method in spun_methods:
                    out = spun(picture, noisy, sigma, method, chosen[method])
                    row[method] = brivel.psnr(picture, out, 255)
                    if index == 0 and sigma == 20 and seed == SEEDS[0]:
                        examples[method] = out
                wavelet = 255.0 * denoise_wavelet(noisy / 255.0, sigma=sigma / 255.0,
                                                  rescale_sigma=True)
                row["skimage"] = brivel.psnr(picture, wavelet, 255)
                if index == 0 and sigma == 20 and seed == SEEDS[0]:
                    examples["noisy"], examples["skimage"] = noisy, wavelet
                rows_by_seed.append(row)
            denoised[name][sigma] = {c: float(np.mean([r[c] for r in rows_by_seed]))
                                     for c in rows_by_seed[0]}
            for c in rows_by_seed[0]:
                for seed, r in zip(SEEDS, rows_by_seed):
                    by_seed.setdefault(sigma, {}).setdefault(c, {}).setdefault(seed, []).append(
                        r[c])
    columns = ["noisy"] + spun_methods + ["skimage"]
    report.append(f"\n## Denoising: PSNR (dB)\n\nHard thresholds with cycle spinning (every "
                  f"position), chosen at sigma 20 from {THRESHOLDS}: "
                  + ", ".join(f"{m} {chosen[m]} sigma" for m in spun_methods)
                  + "; skimage: denoise_wavelet's defaults (BayesShrink, soft, db1) with the "
                  f"true sigma. Every figure is the mean over {len(SEEDS)} noise seeds; the "
                  "means' row gives, after the +-, the spread across seeds (the largest "
                  "less the smallest of the seeds' means over the photographs).\n")
    for sigma in SIGMAS:
        rows = [[name] + [f"{denoised[name][sigma][c]:.2f}" for c in columns]
                for name, _, _ in pictures]
        means = {c: np.mean([denoised[n][sigma][c] for n, _, _ in pictures]) for c in columns}
        spread = {c: np.ptp([np.mean(by_seed[sigma][c][seed]) for seed in SEEDS])
                  for c in columns}
        rows.append(["**mean**"] + [f"{means[c]:.2f} +- {spread[c]:.2f}" for c in columns])
        report.append(f"\nsigma = {sigma}:\n")
        report.append(markdown_table(["photograph"] + columns, rows))
    if not options.quick:
        import review

        lines, _, _ = review.section(pictures, block_method, noisy_version, markdown_table)
        report.extend(lines)
    report.append(f"\nRun time {time.perf_counter() - began:.0f} s.")
    text = "\n".join(report) + "\n"
    with open(os.path.join(options.out, "study.md"), "w", encoding="utf-8") as f:
        f.write(text)
    print(text)
    figures(options.out, pictures, approx, kept_counts, methods, denoised, columns, examples)
    coded_figure(options.out, pictures, rates, coded_methods)


def coded_figure(out, pictures, rates, methods):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(7, 5))
    for m in methods:
        bpp = [np.mean([rates[n][s][m][0] for n, _, _ in pictures]) for s in QUANTISER_STEPS]
        db = [np.mean([rates[n][s][m][1] for n, _, _ in pictures]) for s in QUANTISER_STEPS]
        axes.plot(bpp, db, "o-", label=m)
    axes.set_xlabel("coded rate (bits a pixel, zeroth-order estimate)")
    axes.set_ylabel("PSNR (dB), mean over the photographs")
    axes.grid(True)
    axes.legend()
    figure.tight_layout()
    figure.savefig(os.path.join(out, "coded_rate.png"), dpi=80)
    plt.close(figure)


def figures(out, pictures, approx, kept_counts, methods, denoised, columns, examples):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # Rate-distortion: every photograph and the median. The figures are drawn to the width of
    # the site's page column, so that it shows them near their own size, their text legible.
    names = [n for n, _, _ in pictures]
    panels = names + ["median"]
    cols = 3
    rows = math.ceil(len(panels) / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(3.2 * cols, 2.8 * rows), squeeze=False,
                             layout="constrained")
    x = np.array(kept_counts) / (N * N)
    side = SIDE_BITS_PER_PIXEL / BITS_PER_COEFFICIENT
    for ax, panel in zip(axes.flat, panels):
        for method, style in zip(methods, ("-o", "-s", "-^", ":")):
            if panel == "median":
                y = [means_and_medians([approx[n][k] for n in names], methods)[1][method]
                     for k in kept_counts]
            else:
                y = [approx[panel][k][method] for k in kept_counts]
            y = [min(v, EXACT_DB) for v in y]  # exact rebuilds drawn at the top
            shift = side if method == "directional" else 0.0
            ax.plot(x + shift, y, style, markersize=3,
                    label=method + (" (with directions)" if shift else ""))
        ax.set_title(panel)
        ax.set_ylim(top=min(ax.get_ylim()[1], 60.0))  # exact rebuilds (99 dB) off the top
        ax.set_xscale("log", base=2)
        ax.grid(True, alpha=0.3)
        ax.set_xlabel("kept coefficients a pixel")
        ax.set_ylabel("PSNR (dB)")
    for ax in list(axes.flat)[len(panels):]:
        ax.axis("off")
    axes.flat[0].legend(fontsize=7)
    fig.savefig(os.path.join(out, "rate_distortion.png"), dpi=80)
    plt.close(fig)

    # Denoising: mean PSNR by sigma.
    fig, ax = plt.subplots(figsize=(7, 3.5))
    width = 0.8 / len(columns)
    for i, column in enumerate(columns):
        means = [np.mean([denoised[n][s][column] for n in names]) for s in SIGMAS]
        ax.bar(np.arange(len(SIGMAS)) + i * width, means, width, label=column)
    ax.set_xticks(np.arange(len(SIGMAS)) + width * (len(columns) - 1) / 2)
    ax.set_xticklabels([f"sigma {s}" for s in SIGMAS])
    ax.set_ylabel("mean PSNR (dB)")
    low = min(np.mean([denoised[n][s]["noisy"] for n in names]) for s in SIGMAS)
    ax.set_ylim(low - 2, None)
    ax.legend(fontsize=7, ncol=3)
    ax.grid(True, axis="y", alpha=0.3)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "denoising.png"), dpi=80)
    plt.close(fig)

    # Examples: the first photograph at sigma 20, a crop.
    name, picture, _ = pictures[0]
    crop = (slice(picture.shape[0] // 4, picture.shape[0] // 4 + 192),
            slice(picture.shape[1] // 4, picture.shape[1] // 4 + 192))
    shown = [("original", picture), ("noisy, sigma 20", examples["noisy"])]
    shown += [(m, examples[m]) for m in ("directional", "2-D Haar", "DCT", "skimage")]
    cols = 3
    rows = math.ceil(len(shown) / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(2.8 * cols, 3.1 * rows), squeeze=False,
                             layout="constrained")
    for ax in axes.flat[len(shown):]:
        ax.axis("off")
    for ax, (title, image) in zip(axes.flat, shown):
        ax.imshow(np.clip(image[crop], 0, 255), cmap="gray", vmin=0, vmax=255)
        label = title if title.startswith(("original", "noisy")) else \
            f"{title}, {brivel.psnr(picture, image, 255):.2f} dB"
        ax.set_title(label, fontsize=9)
        ax.axis("off")
    fig.savefig(os.path.join(out, "examples.png"), dpi=80)
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
