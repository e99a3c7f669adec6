# SPDX-License-Identifier: BSD-3-Clause
"""The chunked path (brivel.dask) against the in-memory call, and one very large picture.

    chunked_bench.py                  a 4096-by-4096 picture: in memory, and in chunks of a
                                      few sizes on Dask's threaded scheduler (ms a megapixel)
    chunked_bench.py --gigapixel DIR [--side S] [--chunk C] [--tiles T] [--dask-array]
                                      a synthetic S-by-S picture (default 32768: 1.07
                                      gigapixels, float32) written to DIR/in.zarr in C-by-C
                                      chunks (default 2048), then denoised from zarr to zarr
                                      (DIR/out.zarr), read tile by tile, T tiles at once
                                      (default brivel.dask's), or through da.from_zarr:
                                      time and the process's peak memory

Every figure is the median of a few runs on this machine, as printed; nothing is asserted.
"""
import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import brivel  # noqa: E402
import brivel.dask  # noqa: E402
from timing import median_ms  # noqa: E402


def synthetic(block, block_info=None):
    """A smooth picture with edges and noise of sigma 20, the same for every chunking."""
    (y0, y1), (x0, x1) = block_info[None]["array-location"]
    y, x = np.mgrid[y0:y1, x0:x1]
    clean = 128 + 60 * np.sin(0.01 * x + 0.013 * y) + 40 * ((x + 2 * y) % 977 > 500)
    noise = np.random.default_rng(y0 * 1_000_003 + x0).normal(0, 20, clean.shape)
    return (clean + noise).astype(np.float32)


def chunk_sizes():
    import dask.array as da

    side = 4096
    picture = da.zeros((side, side), chunks=1024, dtype=np.float32).map_blocks(
        synthetic, dtype=np.float32).compute()
    megapixels = side * side / 1e6
    direct = median_ms(lambda: brivel.denoise(picture, 20, method="patches"), 3)
    print(f"{side}-by-{side} picture, every position, sigma 20; medians of 3")
    print(f"in memory: {direct / megapixels:.1f} ms a megapixel ({direct:.0f} ms)")
    for chunk in (512, 1024, 2048):
        lazy = da.from_array(picture, chunks=chunk)
        ms = median_ms(lambda: brivel.dask.denoise(lazy, 20, method="patches").compute(
            scheduler="threads"), 3)
        print(f"Dask array in chunks of {chunk}: {ms / megapixels:.1f} ms a megapixel "
              f"({ms:.0f} ms), {ms / direct:.2f} times the in-memory call", flush=True)
    try:
        import zarr
    except ImportError:
        return
    stored = zarr.array(picture, chunks=512)
    for chunk, tiles in ((1024, 2), (2048, 2), (1024, 4), (1024, 15)):
        ms = median_ms(lambda: brivel.dask.denoise(stored, 20, method="patches", chunks=chunk,
                                                  tiles_at_once=tiles)
                       .compute(scheduler="threads"), 3)
        print(f"zarr read in tiles of {chunk}, {tiles} at once: {ms / megapixels:.1f} ms a "
              f"megapixel ({ms:.0f} ms), {ms / direct:.2f} times the in-memory call", flush=True)


class PeakMemory:
    """The largest resident size while the block runs, sampled every 20 ms (Linux), so that
    writing the input before does not count."""

    def __enter__(self):
        import threading

        self.peak, self.running = 0, True

        def sample():
            page = os.sysconf("SC_PAGE_SIZE")
            while self.running:
                with open("/proc/self/statm") as statm:
                    self.peak = max(self.peak, int(statm.read().split()[1]) * page)
                time.sleep(0.02)

        self.thread = threading.Thread(target=sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exception):
        self.running = False
        self.thread.join()


def gigapixel(folder, side, chunk, tiles, dask_array):
    import dask.array as da
    import zarr
    source = os.path.join(folder, "in.zarr")
    target = os.path.join(folder, "out.zarr")
    start = time.perf_counter()
    da.zeros((side, side), chunks=chunk, dtype=np.float32).map_blocks(
        synthetic, dtype=np.float32).to_zarr(source, overwrite=True)
    written = time.perf_counter() - start
    start = time.perf_counter()
    picture = da.from_zarr(source) if dask_array else zarr.open(source, mode="r")
    with PeakMemory() as memory:
        brivel.dask.denoise(picture, 20, method="patches", tiles_at_once=tiles).astype(np.float32).to_zarr(
            target, overwrite=True)
    took = time.perf_counter() - start
    peak = memory.peak / 1e6
    pixels = side * side
    print(f"{side}-by-{side} float32 picture ({pixels / 1e9:.2f} gigapixels) in "
          f"{chunk}-by-{chunk} zarr chunks, written in {written:.0f} s; denoised from zarr to "
          f"zarr ({'da.from_zarr' if dask_array else f'tiles read from storage, {tiles or 2} at once'}; "
          f"every position, sigma 20, threaded scheduler, {os.cpu_count()} CPUs) in "
          f"{took:.0f} s, {1e3 * took / (pixels / 1e6):.1f} ms a megapixel; the process's peak "
          f"resident memory meanwhile {peak:.0f} MB (the picture as doubles: {8 * pixels / 1e9:.1f} GB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gigapixel", metavar="DIR")
    parser.add_argument("--side", type=int, default=32768, help="with --gigapixel")
    parser.add_argument("--chunk", type=int, default=2048, help="with --gigapixel")
    parser.add_argument("--tiles", type=int, help="with --gigapixel: tiles at once")
    parser.add_argument("--dask-array", action="store_true",
                        help="with --gigapixel: read through da.from_zarr")
    options = parser.parse_args()
    if options.gigapixel:
        gigapixel(options.gigapixel, options.side, options.chunk, options.tiles,
                  options.dask_array)
    else:
        chunk_sizes()


if __name__ == "__main__":
    main()
