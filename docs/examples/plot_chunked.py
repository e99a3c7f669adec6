"""
A large picture in chunks
=========================

``brivel.dask`` denoises a picture held as a Dask array chunk by chunk, each chunk with the
margin its patches reach into, and gives the same bits as one call on the whole picture. A
picture that does not fit in memory is read from and written to a zarr store the same way
(:func:`brivel.dask.to_zarr`).

.. literalinclude:: /examples_octave/plot_chunked.m
   :language: matlab
   :caption: The Octave and MATLAB twin: blocks of patches, one block a worker
"""
import dask.array as da
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel
import brivel.dask

clean = np.tile(data.camera().astype(np.float64), (2, 2))
noisy = clean + 20 * np.random.default_rng(3).standard_normal(clean.shape)
lazy = brivel.dask.denoise(da.from_array(noisy, chunks=256), 20)
chunked = lazy.compute()
whole = brivel.denoise(noisy, 20)
print(f"{clean.shape[0]} by {clean.shape[1]} in chunks of 256: {lazy.npartitions} chunks, "
      f"the same bits as one call: {np.array_equal(chunked, whole)}")

fig, (left, right) = plt.subplots(1, 2, figsize=(8, 4))
left.imshow(noisy, cmap="gray", vmin=0, vmax=255)
left.set_title("noisy, 1024 by 1024")
right.imshow(chunked, cmap="gray", vmin=0, vmax=255)
right.set_title(f"denoised in chunks: {brivel.psnr(clean, chunked, 255):.2f} dB")
for axis in (left, right):
    axis.set_axis_off()
fig.tight_layout()
