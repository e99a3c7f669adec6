# SPDX-License-Identifier: BSD-3-Clause
# The compiled core. It converts nothing: arrays arrive converted and checked by the package's
# functions as C-ordered float64 (or complex128) arrays, the table as one-based pixel numbers;
# counts are C ints and threads 0 for the environment's setting; `out`, where given, is
# checked. The transforms return the dtype they are given.
from typing import Any, Callable, Dict, Optional, TypeVar

import numpy as np
import numpy.typing as npt

_Values = TypeVar("_Values", np.float64, np.complex128)

RULE_CODES: dict[str, int]
DENOISE_THRESHOLD: float
TWO_STAGE_THRESHOLD: float
DCT_FIRST_STAGE_THRESHOLD: float
DENOISE_DEFAULTS: dict[str, int]
DENOISE_CHOICES: dict[str, int]
BLOCK_KINDS: dict[str, int]
CODEC_CANDIDATES: dict[str, int]
DENOISE_CANDIDATES: dict[str, int]
CODEC_SETTINGS: dict[str, Any]
GROUP_METHODS: dict[str, int]
GROUP_KINDS: dict[str, int]
GROUP_HIGH_SIGMA: float

class _Compiled(type):
    """The compiled classes' own metaclass (pybind11's)."""

class PatchShape(metaclass=_Compiled):
    height: int
    width: int
    step_down: int
    step_across: int
    def __init__(self, height: int, width: int, step_down: int, step_across: int) -> None: ...

class DenoiseOptions(metaclass=_Compiled):
    patch: PatchShape
    k: float
    level: float
    rule: float
    threshold: float
    sigma: float
    exempt: float
    weighted: bool
    candidates: float
    first_candidates: float
    choice: float
    def __init__(self) -> None: ...

class BlockTransformOptions(metaclass=_Compiled):
    kind: float
    height: int
    width: int
    level: float
    inverse: bool
    def __init__(self) -> None: ...

class EncodeOptions(metaclass=_Compiled):
    directions: float
    patch_height: int
    patch_width: int
    level: float
    rounding: float
    offset: float
    choice: float
    lam: float
    iterations: float
    k: float
    candidates: float
    bytes: bool
    clip: bool
    clip_low: float
    clip_high: float
    opponent: bool
    def __init__(self) -> None: ...

class GroupStageOptions(metaclass=_Compiled):
    patch: float
    step: float
    search: float
    group_max: float
    match: float
    kinds: float
    directions: float
    across: float
    threshold: float
    kaiser: float
    combine: float
    def __init__(self) -> None: ...

class GroupOptions(metaclass=_Compiled):
    sigma: float
    stages: float
    shared_groups: bool
    hard: GroupStageOptions
    wiener: GroupStageOptions
    def __init__(self) -> None: ...

def quantise(values: npt.NDArray[np.float64], step: float, rounding: float) -> npt.NDArray[np.float64]: ...
def dequantise(values: npt.NDArray[np.float64], step: float, offset: float) -> npt.NDArray[np.float64]: ...
def block_transform(
    patches: npt.NDArray[np.float64], options: BlockTransformOptions, *, threads: int
) -> npt.NDArray[np.float64]: ...
def encode(
    image: npt.NDArray[np.float64],
    table: Optional[npt.NDArray[np.float64]],
    steps: npt.NDArray[np.float64],
    options: EncodeOptions,
    *,
    reconstruction: bool,
    threads: int,
) -> tuple[bytes, Optional[npt.NDArray[np.float64]], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def decode(data: Any, max_pixels: float, *, threads: int) -> npt.NDArray[Any]: ...

def stream_info(data: Any) -> Dict[str, Any]: ...

def pick_dir(
    patches: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    k: int,
    level: int,
    *,
    threads: int,
) -> npt.NDArray[np.int64]: ...
def pick_dir_rated(
    patches: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    k: int,
    level: int,
    weight: float,
    *,
    bits: Optional[npt.NDArray[np.float64]],
    scores: bool,
    threads: int,
) -> tuple[npt.NDArray[np.int64], Optional[npt.NDArray[np.float64]]]: ...
def coded_rate(
    coefficients: npt.NDArray[np.float64],
    step: float,
    directions: Optional[npt.NDArray[np.float64]],
    *,
    threads: int,
) -> tuple[float, float]: ...
def forward(
    data: npt.NDArray[_Values],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    *,
    threads: int,
    out: Optional[npt.NDArray[_Values]] = ...,
) -> npt.NDArray[_Values]: ...
def backward(
    coefficients: npt.NDArray[_Values],
    directions: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    level: int,
    *,
    threads: int,
    out: Optional[npt.NDArray[_Values]] = ...,
) -> npt.NDArray[_Values]: ...
def keep(
    coefficients: npt.NDArray[_Values],
    rule: int,
    value: float,
    exempt: float,
    *,
    threads: int,
    out: Optional[npt.NDArray[_Values]] = ...,
    guide: Optional[npt.NDArray[np.float64]] = ...,
) -> npt.NDArray[_Values]: ...
def cut(image: npt.NDArray[np.float64], shape: PatchShape, *, threads: int) -> npt.NDArray[np.float64]: ...
def paste(
    patches: npt.NDArray[np.float64],
    shape: PatchShape,
    height: int,
    width: int,
    *,
    weights: Optional[npt.NDArray[np.float64]] = ...,
    threads: int,
) -> npt.NDArray[np.float64]: ...
def denoise(
    image: npt.NDArray[np.float64],
    table: npt.NDArray[np.float64],
    options: DenoiseOptions,
    *,
    guide: Optional[npt.NDArray[np.float64]] = ...,
    progress: Optional[Callable[[int, int], Any]] = ...,
    directions: Optional[npt.NDArray[np.float64]] = ...,
    threads: int,
) -> npt.NDArray[np.float64]: ...
def group_defaults(method: float, sigma: float) -> GroupOptions: ...
def denoise_groups(
    image: npt.NDArray[np.float64], options: GroupOptions, *, threads: int, part: list[int] = ...
) -> npt.NDArray[np.float64]: ...
def group_halo(options: GroupOptions) -> int: ...
def _last_input_address() -> int: ...
