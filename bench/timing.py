# SPDX-License-Identifier: BSD-3-Clause
"""Timing for the Python benchmarks (the Octave ones have brivel_time_call)."""
import time

import numpy as np


def median_ms(call, repeats):
    """Median of `repeats` timed calls after one warm-up call, in milliseconds."""
    call()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return 1e3 * float(np.median(times))
