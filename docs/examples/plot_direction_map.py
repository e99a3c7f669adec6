"""
Direction maps over a photograph
================================

Every 8-by-8 block of a photograph takes the direction whose Haar transform keeps the most
energy in its 6 largest coefficients. Drawn as a stroke at its block, on the blocks with
detail enough to have a direction, the choice follows the edges; on the right, the same
blocks' directions in degrees. The flat blocks are left blank: every direction reads them
about as well, so theirs says nothing.

.. literalinclude:: /examples_octave/plot_direction_map.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import matplotlib.pyplot as plt
import numpy as np
from matplotlib.collections import LineCollection
from skimage import data

import brivel

picture = data.camera().astype(np.float64)[64:320, 128:384]
table = brivel.direction_table(8, 8)
p, grid = brivel.patches(picture, 8, return_grid=True)
d = brivel.pick_dir(p, table, k=6)
angles = brivel.direction_angles(8)[brivel.direction_map(d, grid)]
detail = p.std(axis=1).reshape(grid.rows, grid.cols) > 12

# A stroke through the centre of every block with detail, along its direction: the angle is
# counted from the horizontal towards increasing row numbers, that is downwards on screen.
rows, cols = np.nonzero(detail)
centre_x, centre_y = 8 * cols + 3.5, 8 * rows + 3.5
dx = 3.5 * np.cos(np.radians(angles[rows, cols]))
dy = 3.5 * np.sin(np.radians(angles[rows, cols]))
strokes = np.stack([np.stack([centre_x - dx, centre_y - dy], 1),
                    np.stack([centre_x + dx, centre_y + dy], 1)], 1)

fig, (left, right) = plt.subplots(1, 2, figsize=(9, 4.4), layout="constrained")
left.imshow(picture, cmap="gray", vmin=0, vmax=255)
left.add_collection(LineCollection(strokes, colors="orangered", linewidths=1.2))
left.set_title(f"directions of the {detail.sum()} blocks with detail")
# A cyclic map (0 and 180 degrees are one direction) with no white in it, so that blank
# reads as a flat block and nothing else.
shown = right.imshow(np.ma.masked_where(~detail, angles), cmap="hsv", vmin=0, vmax=180)
right.set_title("their directions (flat blocks blank)")
fig.colorbar(shown, ax=right, label="degrees")
left.set_axis_off()
# No ticks, but the frame stays: it shows where the blank blocks are.
right.tick_params(left=False, bottom=False, labelleft=False, labelbottom=False)
