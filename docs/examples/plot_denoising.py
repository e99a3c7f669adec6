"""
Denoising: one stage and two
============================

White noise of standard deviation 20 on a photograph, removed by thresholding the
direction-adaptive coefficients of every 8-by-8 patch at every position (one stage), then
again with Wiener shrinkage guided by the first estimate (two stages); and two stages whose
first is the block's 2-D DCT alone and whose second chooses, for every patch, among the
directions and the DCT the one with the least expected error of its shrinkage, pasted with
weights. The crops are enlarged about three and a half times: flat areas show what each
leaves.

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
one = brivel.denoise(noisy, 20, method="patches")
two = brivel.denoise(noisy, 20, method="patches", stages=2)
hybrid = brivel.denoise(noisy, 20, method="patches", stages=2, first_stage="dct",
                        candidates="directions+dct", choice="least-error", weighted=True)
results = (("noisy", noisy), ("one stage", one), ("two stages", two), ("DCT + directions", hybrid))
for name, picture in results:
    print(f"{name:16s} {brivel.psnr(clean, picture, 255):6.2f} dB")

# Two crops a row, large enough on the page to see the noise each leaves, side by side where
# they are compared: the clean and the noisy, one stage and two; last, where the crop is.
top, left, size = 16, 120, 96
crop = (slice(top, top + size), slice(left, left + size))
fig, axes = plt.subplots(3, 2, figsize=(7.4, 11.4), layout="constrained")
for axis, (name, picture) in zip(axes.flat, (("clean", clean),) + results):
    axis.imshow(picture[crop], cmap="gray", vmin=0, vmax=255, interpolation="nearest")
    title = name if name == "clean" else f"{name}: {brivel.psnr(clean, picture, 255):.2f} dB"
    axis.set_title(title)
whole = axes.flat[-1]
whole.imshow(clean, cmap="gray", vmin=0, vmax=255)
whole.add_patch(plt.Rectangle((left - 0.5, top - 0.5), size, size, fill=False,
                              edgecolor="orangered", linewidth=1.5))
whole.set_title("the crop in the picture")
for axis in axes.flat:
    axis.set_axis_off()
