# SPDX-License-Identifier: BSD-3-Clause
"""Compares haarForward with PyWavelets' multilevel Haar DWT on lengths 2^J.

PyWavelets' wavedec returns [approximation, coarsest details, ..., finest details], the
layout haarForward leaves in place. Usage: haar_vs_pywavelets.py PATH_TO_haar_dump
"""
import subprocess
import sys

try:
    import numpy as np
    import pywt
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
worst = 0.0
cases = 0
for line in out.splitlines():
    head, coefficients = line.split("|")
    fields = head.split()
    n, level = int(fields[0]), int(fields[1])
    x = np.array([float(v) for v in fields[2:]])
    ours = np.array([float(v) for v in coefficients.split()])
    theirs = np.concatenate(pywt.wavedec(x, "haar", mode="periodization", level=level))
    assert len(x) == n and ours.shape == theirs.shape, line[:40]
    worst = max(worst, float(np.max(np.abs(ours - theirs))))
    cases += 1
print(f"{cases} cases, largest difference {worst:.3g}")
if cases == 0 or worst > 1e-14:
    sys.exit(1)
