"""
Direction maps over a photograph
================================

Every 8-by-8 block of a photograph takes the direction whose Haar transform keeps the most
energy in its 6 largest coefficients; drawn at its place, the choice follows the edges.

.. literalinclude:: /examples_octave/plot_direction_map.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from skimage import data

import brivel

picture = data.camera().astype(np.float64)[64:320, 128:384]
table = brivel.direction_table(8, 8)
p, grid = brivel.patches(picture, 8, return_grid=True)
d = brivel.pick_dir(p, table, k=6)
angles = brivel.direction_angles(8)[brivel.direction_map(d, grid)]

fig, (left, right) = plt.subplots(1, 2, figsize=(8, 4))
left.imshow(picture, cmap="gray")
left.set_title("camera, 256 by 256")
right.imshow(angles, cmap="twilight", vmin=0, vmax=180)
right.set_title("direction of every block (degrees)")
for axis in (left, right):
    axis.set_axis_off()
fig.tight_layout()
