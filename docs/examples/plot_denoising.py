"""
Denoising: one stage and two
============================

White noise of standard deviation 20 on a photograph, removed by thresholding the
direction-adaptive coefficients of every 8-by-8 patch at every position (one stage), then
again with Wiener shrinkage guided by the first estimate (two stages); and two stages whose
first is the block's 2-D DCT alone and whose second chooses, for every patch, among the
directions and the DCT the one with the least expected error of its shrinkage, pasted with
weights. The crops are enlarged two times: flat areas show what each leaves.

.. literalinclude:: /examples_octave/plot_denoising.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel

clean = data.camera().astype(np.float64)[64:320, 128:384]
noisy = clean + 20 * np.random.default_rng(1).standard_normal(clean.shape)
one = brivel.denoise(noisy, 20)
two = brivel.denoise(noisy, 20, stages=2)
hybrid = brivel.denoise(noisy, 20, stages=2, first_stage="dct", candidates="directions+dct",
                        choice="least-error", weighted=True)
results = (("noisy", noisy), ("one stage", one), ("two stages", two), ("DCT + directions", hybrid))
for name, picture in results:
    print(f"{name:16s} {brivel.psnr(clean, picture, 255):6.2f} dB")

crop = (slice(16, 112), slice(120, 216))
fig, axes = plt.subplots(1, 5, figsize=(14, 3.4))
for axis, (name, picture) in zip(axes, (("clean", clean),) + results):
    axis.imshow(picture[crop], cmap="gray", vmin=0, vmax=255, interpolation="nearest")
    title = name if name == "clean" else f"{name}\n{brivel.psnr(clean, picture, 255):.2f} dB"
    axis.set_title(title)
    axis.set_axis_off()
fig.tight_layout()
