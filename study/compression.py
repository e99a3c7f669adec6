# SPDX-License-Identifier: BSD-3-Clause
"""Compression from real bytes: the toolkit's codec against the codecs a reviewer names.

    compression.py [--out DIR] [--quick]

Every photograph is taken as grey (scikit-image's rgb2gray, 0 .. 255, rounded to uint8), the
study's nine whole and the held-out ones of study/review.py cropped to their central 512 by
512. Every codec's curve comes from the bytes it writes and the picture it decodes:

- brivel.encode in 8-by-8 blocks at steps 3 to 90, in several settings: the table's eight
  directions alone (chosen by energy, Pick_Dir's choice, or by rate and distortion), the
  directions beside the 2-D DCT, beside the 2-D Haar pyramid, and beside both (the default);
  and the DCT or the pyramid with the row scan as the only other candidate (the nearest to
  each transform alone that the stream offers);
- JPEG (libjpeg-turbo through Pillow: optimised Huffman tables, grey) at qualities 10 to 98;
- JPEG 2000 (OpenJPEG: irreversible 9/7, one layer at the rate asked) and WebP (libwebp,
  method 6; the grey picture as RGB, decoded back to grey), through Pillow.

BD-rate (brivel.bd_rate, pchip) of every codec against JPEG over PSNR 30 to 42 dB, per
photograph and on average, separately for the study's photographs (where the codec's
defaults were chosen) and the held-out ones; the rate-distortion choice against the energy
choice; the stream's length against the zeroth-order estimate of the same symbols
(brivel.coded_rate of the quantised coefficients and the choices). Writes DIR/compression.md,
DIR/compression_curves.csv (every point of every curve) and DIR/compression.png (the
curves of the first photograph of each group).
"""
import argparse
import io
import os
import sys
import time

import numpy as np
from PIL import Image

import brivel

sys.path.insert(0, os.path.dirname(__file__))
import review  # noqa: E402  (the held-out photographs)
from brivel_study import PHOTOGRAPHS, load, provenance  # noqa: E402

STEPS = [3, 4, 6, 8, 11, 16, 22, 32, 45, 64, 90]
JPEG_QUALITIES = [10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 98]
JP2_BPP = [0.01, 0.02, 0.04, 0.08, 0.12, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 2.8, 4.0, 5.5]
WEBP_QUALITIES = [5, 15, 25, 35, 50, 65, 75, 85, 92, 97, 100]
PSNR_RANGE = (30.0, 42.0)
SETTINGS = {
    "directions, energy": dict(choice="energy", candidates=()),
    "directions": dict(candidates=()),
    "directions + DCT": dict(candidates=("dct",)),
    "directions + 2-D Haar": dict(candidates=("haar2d",)),
    "hybrid, energy": dict(choice="energy"),
    "hybrid (default)": dict(),
    "scan + DCT": dict(directions=1, candidates=("dct",)),
    "scan + 2-D Haar": dict(directions=1, candidates=("haar2d",)),
}
OTHERS = ["JPEG 2000", "WebP"]


def grey8(picture):
    return np.clip(np.round(picture), 0, 255).astype(np.uint8)


def psnr(reference, picture):
    return brivel.psnr(reference.astype(np.float64), np.asarray(picture, dtype=np.float64), 255)


def pillow_curve(picture, fmt, parameters):
    points = []
    for parameter in parameters:
        buffer = io.BytesIO()
        if fmt == "JPEG":
            Image.fromarray(picture).save(buffer, "JPEG", quality=parameter, optimize=True)
        elif fmt == "JPEG 2000":
            Image.fromarray(picture).save(buffer, "JPEG2000", quality_mode="rates",
                                          quality_layers=[8.0 / parameter], irreversible=True)
        else:
            Image.fromarray(picture).convert("RGB").save(buffer, "WEBP", quality=parameter,
                                                         method=6)
        data = buffer.getvalue()
        if points and len(data) == points[-1][1]:
            continue  # the codec's largest rate for this picture, reached already
        decoded = np.asarray(Image.open(io.BytesIO(data)).convert("L"))
        points.append((parameter, len(data), 8.0 * len(data) / picture.size,
                       psnr(picture, decoded)))
    return points


def brivel_curve(picture, settings, steps, zeroth=None):
    points = []
    for step in steps:
        coded = brivel.encode(picture, float(step), return_details=True, **settings)
        points.append((step, len(coded.data), 8.0 * len(coded.data) / picture.size,
                       psnr(picture, coded.picture)))
        if zeroth is not None:
            estimate = brivel.coded_rate(coded.quantised.astype(np.float64), 1.0,
                                         coded.choices.ravel(order="F"))
            zeroth.append(8.0 * len(coded.data) / estimate.total)
    return points


def bd_against(reference, points):
    rate_a = [p[2] for p in reference]
    psnr_a = [p[3] for p in reference]
    rate_b = [p[2] for p in points]
    psnr_b = [p[3] for p in points]
    try:
        return brivel.bd_rate(rate_a, psnr_a, rate_b, psnr_b, psnr_range=PSNR_RANGE)
    except ValueError:
        return float("nan")


def run(pictures, steps):
    """{photograph: {codec: points}}, and every photograph's stream / estimate ratios."""
    curves, ratios = {}, {}
    for name, picture in pictures:
        curves[name] = {"JPEG": pillow_curve(picture, "JPEG", JPEG_QUALITIES),
                        "JPEG 2000": pillow_curve(picture, "JPEG 2000", JP2_BPP),
                        "WebP": pillow_curve(picture, "WebP", WEBP_QUALITIES)}
        for label, settings in SETTINGS.items():
            zeroth = [] if label == "hybrid (default)" else None
            curves[name][label] = brivel_curve(picture, settings, steps, zeroth)
            if zeroth is not None:
                ratios[name] = zeroth
    return curves, ratios


def table(curves, codecs):
    header = "| photograph | " + " | ".join(codecs) + " |"
    lines = [header, "|" + "---|" * (len(codecs) + 1)]
    values = {c: [] for c in codecs}
    for name, by_codec in curves.items():
        cells = []
        for codec in codecs:
            value = bd_against(by_codec["JPEG"], by_codec[codec])
            values[codec].append(value)
            cells.append(f"{value:+.1f}")
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    means = {c: float(np.nanmean(v)) for c, v in values.items()}
    lines.append("| **mean** | " + " | ".join(f"**{means[c]:+.1f}**" for c in codecs) + " |")
    return lines, means


def figure(curves, names, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = ["JPEG", "JPEG 2000", "WebP", "directions, energy", "directions",
             "hybrid (default)"]
    # Drawn to the width of the site's page column, which shows it near its own size.
    fig, axes = plt.subplots(1, len(names), figsize=(4.4 * len(names), 4.2), layout="constrained")
    for ax, name in zip(np.atleast_1d(axes), names):
        for codec in shown:
            points = curves[name][codec]
            ax.plot([p[2] for p in points], [p[3] for p in points], "o-", ms=3, label=codec)
        ax.set_xscale("log")
        ax.set_xlabel("bits a pixel (real bytes)")
        ax.set_ylabel("PSNR (dB)")
        ax.set_ylim(25, 50)
        ax.set_title(name)
        ax.grid(True, which="both", alpha=0.3)
    np.atleast_1d(axes)[0].legend(fontsize=8)
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join("build", "study"))
    parser.add_argument("--quick", action="store_true",
                        help="three photographs of each group and five steps")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    started = time.time()
    study = [(name, grey8(gray)) for name, gray, _ in load(None)]
    held = [(name, grey8(gray)) for name, gray in review.held_out_pictures()]
    steps = STEPS
    if args.quick:
        study, held, steps = study[:3], held[:3], [4, 11, 32, 90]
    groups = {}
    for label, pictures in (("study", study), ("held out", held)):
        groups[label] = run(pictures, steps)
    codecs = list(SETTINGS) + OTHERS
    lines = [f"# Compression from real bytes ({provenance()})", "",
             "BD-rate in percent against JPEG (libjpeg-turbo, optimised Huffman tables) over "
             f"PSNR {PSNR_RANGE[0]:g} to {PSNR_RANGE[1]:g} dB, from every codec's own bytes and "
             "decoded picture; negative: fewer bytes than JPEG at equal PSNR. brivel: 8-by-8 "
             f"blocks, steps {', '.join(str(s) for s in steps)}, the defaults unless the "
             "column says otherwise. Defaults were chosen on the study's photographs "
             f"({', '.join(PHOTOGRAPHS)}); the held-out ones were not looked at to choose "
             "anything.", ""]
    summary = {}
    for label, (curves, ratios) in groups.items():
        rows, means = table(curves, codecs)
        summary[label] = means
        lines += [f"## {label.capitalize()} photographs", ""] + rows + [""]
        lines += ["The default codec's stream against the zeroth-order estimate of the same "
                  "symbols (brivel.coded_rate: one static model a coefficient place and one "
                  "for the choices, no model cost), the largest ratio over the steps and the "
                  "steps where it is above 1:", "",
                  "| photograph | largest | steps above 1 |", "|---|---|---|"]
        for name, r in ratios.items():
            above = [str(s) for s, v in zip(steps, r) if v > 1.0]
            lines.append(f"| {name} | {max(r):.3f} | {', '.join(above) or 'none'} |")
        lines.append("")
    lines += ["The rate-distortion choice against the energy choice: BD-rate of the one against "
              "the other directly (same PSNR range), mean over the photographs:", ""]
    for label, (curves, _) in groups.items():
        alone = np.nanmean([bd_against(c["directions, energy"], c["directions"])
                            for c in curves.values()])
        hybrid = np.nanmean([bd_against(c["hybrid, energy"], c["hybrid (default)"])
                             for c in curves.values()])
        lines.append(f"- {label}: directions alone {alone:+.1f} %, with the DCT and the "
                     f"pyramid beside {hybrid:+.1f} %.")
    lines += ["", f"{os.cpu_count()} CPUs; {time.time() - started:.0f} s."]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "compression.md"), "w", encoding="utf-8") as f:
        f.write(text)
    with open(os.path.join(args.out, "compression_curves.csv"), "w", encoding="utf-8") as f:
        f.write("group,photograph,codec,parameter,bytes,bpp,psnr\n")
        for label, (curves, _) in groups.items():
            for name, by_codec in curves.items():
                for codec, points in by_codec.items():
                    for parameter, size, bpp, db in points:
                        f.write(f"{label},{name},{codec},{parameter},{size},{bpp!r},{db!r}\n")
    figure({**groups["study"][0], **groups["held out"][0]},
           [study[0][0], held[0][0]], os.path.join(args.out, "compression.png"))
    print(text)


if __name__ == "__main__":
    main()
