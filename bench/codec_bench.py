# SPDX-License-Identifier: BSD-3-Clause
"""Encoding and decoding speed: brivel.encode and brivel.decode of 512-by-512 and 4096-by-4096
grey pictures (scikit-image's astronaut in grey, mirrored into tiles for the large one) at
step 12 with the default settings, on one thread and on every thread, beside Pillow's JPEG
2000 (OpenJPEG, irreversible, one layer at the same rate) and JPEG (libjpeg-turbo, optimised
Huffman tables, the quality whose stream is nearest in length), in the same run. Medians of
three timed calls after a warm-up one (one timed call for 4096-by-4096).

Usage: codec_bench.py [--quick]   (--quick: the 512-by-512 picture alone)
"""
import io
import os
import sys

import numpy as np
from PIL import Image

import brivel
from timing import median_ms

STEP = 12.0


def grey_photograph(side):
    from skimage import color, data
    grey = np.round(color.rgb2gray(data.astronaut()) * 255.0)
    tile = np.block([[grey, grey[:, ::-1]], [grey[::-1, :], grey[::-1, ::-1]]])
    reps = -(-side // tile.shape[0])
    return np.clip(np.tile(tile, (reps, reps))[:side, :side], 0, 255).astype(np.uint8)


def pillow_encode(picture, fmt, **options):
    buffer = io.BytesIO()
    Image.fromarray(picture).save(buffer, fmt, **options)
    return buffer.getvalue()


def pillow_decode(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def jpeg_quality_near(picture, size):
    low, high = 1, 95
    while high - low > 1:
        middle = (low + high) // 2
        if len(pillow_encode(picture, "JPEG", quality=middle, optimize=True)) < size:
            low = middle
        else:
            high = middle
    sizes = {q: len(pillow_encode(picture, "JPEG", quality=q, optimize=True)) for q in (low, high)}
    return min(sizes, key=lambda q: abs(sizes[q] - size))


def row(name, bpp, encode_ms, decode_ms):
    print(f"  {name:34s} {bpp:6.3f} bpp   encode {encode_ms:9.1f} ms   decode {decode_ms:8.1f} ms")


def main():
    quick = "--quick" in sys.argv
    threads = os.cpu_count() or 1
    print(f"codec speed, {threads} CPUs; step {STEP:g}, brivel's defaults")
    for side in ([512] if quick else [512, 4096]):
        picture = grey_photograph(side)
        repeats = 3 if side <= 1024 else 1
        pixels = picture.size
        data = brivel.encode(picture, STEP)
        bpp = 8.0 * len(data) / pixels
        psnr = brivel.psnr(picture.astype(float), brivel.decode(data).astype(float), 255)
        print(f"{side}-by-{side}: brivel {bpp:.3f} bpp, {psnr:.2f} dB")
        for count in (1, threads):
            row(f"brivel, {count} thread{'s' if count > 1 else ''}", bpp,
                median_ms(lambda: brivel.encode(picture, STEP, threads=count), repeats),
                median_ms(lambda: brivel.decode(data, threads=count), repeats))
        ratio = 8.0 / bpp
        jp2 = pillow_encode(picture, "JPEG2000", quality_mode="rates", quality_layers=[ratio],
                            irreversible=True)
        jp2_psnr = brivel.psnr(picture.astype(float),
                               np.asarray(pillow_decode(jp2), dtype=float), 255)
        row(f"Pillow JPEG 2000 ({jp2_psnr:.2f} dB)", 8.0 * len(jp2) / pixels,
            median_ms(lambda: pillow_encode(picture, "JPEG2000", quality_mode="rates",
                                            quality_layers=[ratio], irreversible=True), repeats),
            median_ms(lambda: pillow_decode(jp2), repeats))
        quality = jpeg_quality_near(picture, len(data))
        jpeg = pillow_encode(picture, "JPEG", quality=quality, optimize=True)
        jpeg_psnr = brivel.psnr(picture.astype(float),
                                np.asarray(pillow_decode(jpeg), dtype=float), 255)
        row(f"Pillow JPEG q{quality} ({jpeg_psnr:.2f} dB)", 8.0 * len(jpeg) / pixels,
            median_ms(lambda: pillow_encode(picture, "JPEG", quality=quality, optimize=True),
                      repeats),
            median_ms(lambda: pillow_decode(jpeg), repeats))


if __name__ == "__main__":
    main()
