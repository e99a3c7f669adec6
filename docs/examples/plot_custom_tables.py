"""
Tables of your own and h-by-w patches
=====================================

A direction table lists, for every direction, the order in which a patch's pixels are read.
Here the built-in table of 8 directions on 8-by-8 patches is compared with a table of two
scans of our own (row by row and column by column) and with 4-by-16 patches, 64 pixels
each too, at the same 8 coefficients kept a patch.

.. literalinclude:: /examples_octave/plot_custom_tables.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel

picture = data.brick().astype(np.float64)[:256, :256]
rows_then_columns = np.array([np.arange(64), np.arange(64).reshape(8, 8).T.ravel()])
settings = {
    "8 directions, 8 by 8": brivel.approximate(picture, 8, 8),
    "row and column scans": brivel.approximate(picture, 8, 8, table=rows_then_columns),
    "8 directions, 4 by 16": brivel.approximate(picture, (4, 16), 8),
}
for name, result in settings.items():
    print(f"{name:22s} {result.psnr:6.2f} dB (plain Haar {result.plain_psnr:.2f})")

fig, axes = plt.subplots(1, 3, figsize=(10, 4), layout="constrained")
for axis, (name, result) in zip(axes, settings.items()):
    axis.imshow(result.picture[:128, :128], cmap="gray", vmin=0, vmax=255)
    axis.set_title(f"{name}\n{result.psnr:.2f} dB")
    axis.set_axis_off()
