# SPDX-License-Identifier: BSD-3-Clause
"""Calls as users type them, NumPy integer scalars included: checked by mypy --strict (ctest's
python_typing), never run."""
import pathlib

import numpy as np
import numpy.typing as npt

import brivel

table: npt.NDArray[np.int64] = brivel.direction_table(np.int64(8), 8)
P = brivel.patches(np.zeros((16, 16)), np.int32(8))
d: npt.NDArray[np.int64] = brivel.pick_dir(P, table, np.int64(8), np.int64(3), threads=np.int64(2))
C = brivel.forward(P, d, table, level=np.int16(3))
Q = brivel.backward(C, d, table, 3.0, out=np.empty_like(P))
R = brivel.unpatch(Q, 8, (np.int64(16), 16))
version: str = brivel.__version__
K = brivel.keep(C, np.int64(8), exempt=np.int64(1))
A = brivel.approximate(np.zeros((16, 16)), 8, k=np.int32(4))
score: float = A.psnr - A.plain_psnr
D = brivel.denoise(np.zeros((16, 16)), np.float64(2.0), step=np.int64(2))
db: float = brivel.psnr(D, np.zeros((16, 16)))
stream = brivel.encode(np.zeros((16, 16)), 8.0, file=pathlib.Path("picture.brvl"))
picture = brivel.decode(np.frombuffer(stream, np.uint8), threads=np.int64(2))
curve = brivel.rd_curve(np.zeros((16, 16)), np.float64(8.0), k=np.int64(4))
curve.to_csv(b"curve.csv")
gain: float = brivel.bd_rate(curve.bpp, curve.psnr, curve.bpp, curve.psnr, psnr_range=(30, 40))
