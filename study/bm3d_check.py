# SPDX-License-Identifier: BSD-3-Clause
"""The BM3D reference (study/bm3d_reference.py) against a table of published-BM3D PSNRs.

    bm3d_check.py CSV [--processes P] [--out FILE] [--only NAME ...]

CSV has a row a photograph and noise level: picture (a scikit-image sample's name), rows,
cols, sigma, seed, psnr_noisy, psnr_bm3d. Every row's noisy picture is made as the table's
figures were: the sample as float64 on 0..255 (a colour one as 0.299 R + 0.587 G + 0.114 B,
not rounded), plus ``numpy.random.default_rng(seed).normal(0, sigma, shape)``, not clipped,
handed to the denoiser as float32; the estimate is clipped to 0..255 and its PSNR taken with
peak 255. The noisy picture's own PSNR (clipped to 0..255 too) is checked against the
table's, so that a different picture or noise cannot pass unnoticed.

Prints (and with --out writes, as Markdown) a line a row: picture, sigma, the table's PSNR,
ours, the difference, and the seconds each stage took; then the mean difference at every
sigma. The pictures run in P processes at once (default 6), each on one thread.
"""
import argparse
import csv
import os
import sys
import time

# One thread a process: the processes are the parallelism. Set before NumPy loads.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

import multiprocessing  # noqa: E402

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bm3d_reference  # noqa: E402

MAX_PROCESSES = 6


def clean_picture(name):
    """The scikit-image sample `name` as float64 on 0..255, colour as unrounded luma."""
    import skimage.data
    picture = getattr(skimage.data, name)().astype(np.float64)
    if picture.ndim == 3:
        picture = picture[..., :3] @ np.array([0.299, 0.587, 0.114])
    return picture


def psnr(clean, estimate):
    return 10 * np.log10(255.0 ** 2 / np.mean((clean - estimate) ** 2))


def run_row(row):
    clean = clean_picture(row["picture"])
    if clean.shape != (int(row["rows"]), int(row["cols"])):
        raise ValueError(f"{row['picture']} is {clean.shape}, the table says "
                         f"{row['rows']} by {row['cols']}")
    sigma = float(row["sigma"])
    noisy = clean + np.random.default_rng(int(row["seed"])).normal(0, sigma, clean.shape)
    # The table's noisy PSNR is, like every estimate's, of the picture clipped to 0..255.
    noisy_psnr = psnr(clean, np.clip(noisy, 0, 255))
    if abs(noisy_psnr - float(row["psnr_noisy"])) > 0.0015:
        raise ValueError(f"{row['picture']} at sigma {row['sigma']}: the noisy picture's PSNR "
                         f"is {noisy_psnr:.3f}, the table says {row['psnr_noisy']}")
    given = noisy.astype(np.float32)
    start = time.perf_counter()
    basic = bm3d_reference.basic_estimate(given, sigma)
    middle = time.perf_counter()
    final = bm3d_reference.final_estimate(given, basic, sigma)
    end = time.perf_counter()
    return dict(picture=row["picture"], sigma=sigma, table=float(row["psnr_bm3d"]),
                basic=psnr(clean, np.clip(basic, 0, 255)),
                ours=psnr(clean, np.clip(final, 0, 255)),
                hard_seconds=middle - start, wiener_seconds=end - middle)


def report(results):
    lines = ["| picture | sigma | table PSNR | our PSNR | difference | our basic PSNR "
             "| stage 1 s | stage 2 s |",
             "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for r in results:
        lines.append(f"| {r['picture']} | {r['sigma']:g} | {r['table']:.3f} | {r['ours']:.3f} "
                     f"| {r['ours'] - r['table']:+.3f} | {r['basic']:.3f} "
                     f"| {r['hard_seconds']:.1f} | {r['wiener_seconds']:.1f} |")
    lines += ["", "| sigma | pictures | mean table PSNR | mean our PSNR | mean difference "
              "| largest difference |", "| ---: | ---: | ---: | ---: | ---: | ---: |"]
    for sigma in sorted({r["sigma"] for r in results}):
        rs = [r for r in results if r["sigma"] == sigma]
        d = np.array([r["ours"] - r["table"] for r in rs])
        lines.append(f"| {sigma:g} | {len(rs)} | {np.mean([r['table'] for r in rs]):.3f} "
                     f"| {np.mean([r['ours'] for r in rs]):.3f} | {d.mean():+.3f} "
                     f"| {d[np.argmax(np.abs(d))]:+.3f} |")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv", help="the table of published-BM3D PSNRs")
    parser.add_argument("--processes", type=int, default=MAX_PROCESSES,
                        help=f"pictures denoised at once, 1 to {MAX_PROCESSES}")
    parser.add_argument("--out", help="also write the table (Markdown) to this file")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="only these pictures")
    args = parser.parse_args(argv)
    if not 1 <= args.processes <= MAX_PROCESSES:
        parser.error(f"--processes must be 1 to {MAX_PROCESSES}, got {args.processes}")
    with open(args.csv, newline="") as f:
        rows = list(csv.DictReader(f))
    if args.only:
        unknown = set(args.only) - {r["picture"] for r in rows}
        if unknown:
            parser.error(f"--only names pictures the table lacks: {', '.join(sorted(unknown))}")
        rows = [r for r in rows if r["picture"] in args.only]
    # The slowest rows (largest pictures, stage 2's larger patches) first.
    slowest = sorted(range(len(rows)), key=lambda i: (-float(rows[i]["sigma"]),
                                                     -int(rows[i]["rows"]) * int(rows[i]["cols"])))
    with multiprocessing.Pool(min(args.processes, len(rows))) as pool:
        done = dict(zip(slowest, pool.map(run_row, [rows[i] for i in slowest], chunksize=1)))
    text = report([done[i] for i in range(len(rows))])
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
