"""
Colour: denoising in opponent colours
=====================================

A colour picture is denoised in orthonormal opponent colours, where the noise keeps one
sigma in every channel, its three channels by the groups of similar patches found on the
luma (the default); the result comes back in RGB. Beside it, every RGB channel on its own.

.. literalinclude:: /examples_octave/plot_colour.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel

clean = data.astronaut().astype(np.float64)[32:288, 128:384]
noisy = clean + 25 * np.random.default_rng(2).standard_normal(clean.shape)
rgb = brivel.denoise(noisy, 25, colour="none", clip=(0, 255))
opponent = brivel.denoise(noisy, 25, clip=(0, 255))
print(f"RGB channels: {brivel.psnr(clean, rgb, 255):.2f} dB, "
      f"opponent colours: {brivel.psnr(clean, opponent, 255):.2f} dB")

fig, axes = plt.subplots(1, 3, figsize=(10, 3.6))
for axis, (name, picture) in zip(axes, (("noisy", noisy), ("RGB channels", rgb),
                                        ("opponent colours", opponent))):
    axis.imshow(np.clip(picture, 0, 255).astype(np.uint8))
    axis.set_title(f"{name}: {brivel.psnr(clean, picture, 255):.2f} dB")
    axis.set_axis_off()
fig.tight_layout()
