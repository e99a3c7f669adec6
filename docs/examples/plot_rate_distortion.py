"""
Rate and distortion from real bytes
===================================

:func:`brivel.rd_curve` codes a picture at a list of quantiser steps and measures every
stream; :func:`brivel.bd_rate` compares two curves at equal PSNR (Bjontegaard's delta rate,
piecewise cubic). Here the codec's default against its energy choice and against JPEG
(Pillow's libjpeg-turbo, optimised Huffman tables), on one photograph.

.. literalinclude:: /examples_octave/plot_rate_distortion.m
   :language: matlab
   :caption: The Octave and MATLAB twin
"""
import io

import matplotlib.pyplot as plt
import numpy as np
from PIL import Image
from skimage import data

import brivel

picture = data.camera()[128:384, 128:384]
steps = [4, 6, 8, 11, 16, 22, 32, 45]
default = brivel.rd_curve(picture, steps)
energy = brivel.rd_curve(picture, steps, choice="energy")

jpeg_bpp, jpeg_psnr = [], []
for quality in (20, 30, 40, 50, 60, 70, 80, 90, 95):
    buffer = io.BytesIO()
    Image.fromarray(picture).save(buffer, "JPEG", quality=quality, optimize=True)
    decoded = np.asarray(Image.open(io.BytesIO(buffer.getvalue())))
    jpeg_bpp.append(8 * len(buffer.getvalue()) / picture.size)
    jpeg_psnr.append(brivel.psnr(picture, decoded, 255))

window = (30, 42)
print(f"default against JPEG: {brivel.bd_rate(jpeg_bpp, jpeg_psnr, default.bpp, default.psnr, psnr_range=window):+.1f} %")
print(f"default against the energy choice: "
      f"{brivel.bd_rate(energy.bpp, energy.psnr, default.bpp, default.psnr, psnr_range=window):+.1f} %")

fig, axis = plt.subplots(figsize=(6, 4))
axis.plot(default.bpp, default.psnr, "o-", label="brivel (rate and distortion)")
axis.plot(energy.bpp, energy.psnr, "s-", label="brivel (energy choice)")
axis.plot(jpeg_bpp, jpeg_psnr, "^-", label="JPEG")
axis.set_xlabel("bits a pixel (from the bytes)")
axis.set_ylabel("PSNR (dB)")
axis.legend()
fig.tight_layout()
