# SPDX-License-Identifier: BSD-3-Clause
# The compiled core. Arguments arrive converted and checked by the package's functions: C-ordered
# float64 (or complex128) arrays, the table as one-based pixel numbers, counts as C ints, and
# threads 0 for the environment's setting.
from typing import overload

import numpy as np
import numpy.typing as npt

def pick_dir(
    patches: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    k: int,
    level: int,
    threads: int,
) -> npt.NDArray[np.int64]: ...
@overload
def forward(
    data: npt.NDArray[np.float64],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    threads: int,
) -> npt.NDArray[np.float64]: ...
@overload
def forward(
    data: npt.NDArray[np.complex128],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    threads: int,
) -> npt.NDArray[np.complex128]: ...
@overload
def backward(
    coefficients: npt.NDArray[np.float64],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    threads: int,
) -> npt.NDArray[np.float64]: ...
@overload
def backward(
    coefficients: npt.NDArray[np.complex128],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    threads: int,
) -> npt.NDArray[np.complex128]: ...
