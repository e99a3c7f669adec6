"""
Approximation: directions against plain Haar and the DCT
========================================================

Keep the K largest of the 64 Haar coefficients of every 8-by-8 block, read along the block's
direction or row by row, and compare the pictures they rebuild; and the same with the 2-D DCT
of every block (:func:`brivel.block_transform`). The directions' choice costs 3 bits a block
(8 directions), which the PSNR here does not count.

.. literalinclude:: /examples_octave/plot_approximation.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel

picture = data.camera().astype(np.float64)[96:352, 160:416]
ks = [2, 4, 6, 8, 12, 16]
results = [brivel.approximate(picture, 8, k) for k in ks]

blocks = brivel.patches(picture, 8)
dct = brivel.block_transform(blocks, "dct")


def dct_psnr(k):
    kept = brivel.block_transform(brivel.keep(dct, k), "dct", inverse=True)
    return brivel.psnr(picture, brivel.unpatch(kept, 8, picture.shape), 255)


dct_psnrs = [dct_psnr(k) for k in ks]
print(" K  directions  plain Haar  2-D DCT (dB)")
for k, r, d in zip(ks, results, dct_psnrs):
    print(f"{k:2d}  {r.psnr:10.2f}  {r.plain_psnr:10.2f}  {d:7.2f}")

fig, axes = plt.subplots(1, 3, figsize=(10, 3.6), layout="constrained")
at8 = results[ks.index(8)]
axes[0].imshow(at8.picture, cmap="gray", vmin=0, vmax=255)
axes[0].set_title(f"directions, K = 8: {at8.psnr:.1f} dB")
axes[1].imshow(at8.plain, cmap="gray", vmin=0, vmax=255)
axes[1].set_title(f"plain Haar, K = 8: {at8.plain_psnr:.1f} dB")
for axis in axes[:2]:
    axis.set_axis_off()
axes[2].plot(ks, [r.psnr for r in results], "o-", label="directions")
axes[2].plot(ks, [r.plain_psnr for r in results], "s-", label="plain Haar")
axes[2].plot(ks, dct_psnrs, "^-", label="2-D DCT")
axes[2].set_xlabel("K of 64 kept a block")
axes[2].set_ylabel("PSNR (dB)")
axes[2].legend()
