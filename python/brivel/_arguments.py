# SPDX-License-Identifier: BSD-3-Clause
"""Argument conversion and checks shared by the package's calls. Each helper names the
argument in its messages; what passes reaches the compiled core in the layout it takes."""

from __future__ import annotations

import math
import numbers
import operator
from typing import Any, Tuple

import numpy as np

# The compiled calls take counts as C ints; larger ones mean the same as the largest.
INT_MIN = -(2**31)
INT_MAX = 2**31 - 1
# No call uses more threads than the core does.
MAX_THREADS = 256


def asarray(value, name):
    try:
        return np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name} must be a rectangular array of numbers ({error})") from None


def as_values(value, name):
    """value as a float64 or complex128 array, without a copy where it already is one."""
    array = asarray(value, name)
    kind = array.dtype.kind
    if kind in "biuf":
        return array.astype(np.float64, copy=False)
    if kind == "c":
        return array.astype(np.complex128, copy=False)
    if kind == "O":
        for dtype in (np.float64, np.complex128):
            try:
                return array.astype(dtype)
            except (TypeError, ValueError):
                pass
    raise TypeError(f"{name} must hold numbers; got an array of {array.dtype}")


def as_patches(value, name):
    array = as_values(value, name)
    if array.ndim != 2:
        raise ValueError(
            f"{name} must be a 2-D array, one patch of M pixels per row; got shape {array.shape}"
        )
    return np.ascontiguousarray(array)


def as_integers(value, name):
    """value as an integer array: integer dtypes as they are, other numbers only when whole."""
    raw = asarray(value, name)
    if raw.dtype.kind in "iu":
        return raw
    array = as_values(raw, name)
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must hold integers; got complex values")
    bad = np.flatnonzero(~np.isfinite(array) | (array != np.trunc(array)))
    if bad.size:
        where = tuple(int(i) for i in np.unravel_index(bad[0], array.shape))
        raise ValueError(f"{name} must hold integers; {name}{list(where)} is {array[where]!r}")
    return array.astype(np.int64)


def core_table(table, m):
    """The (D, M) table of 0-based indices as the core's one-based float64 table."""
    indices = as_integers(table, "table")
    if indices.ndim != 2:
        raise ValueError(
            f"table must be a 2-D array, one direction of M pixel indices per row; "
            f"got shape {indices.shape}"
        )
    if indices.shape[0] < 1:
        raise ValueError("table must hold at least one direction (row); it has none")
    if indices.shape[1] != m:
        raise ValueError(
            f"table rows list {indices.shape[1]} pixel indices, but the patches have {m} pixels"
        )
    bad = np.flatnonzero((indices < 0) | (indices >= m))
    if bad.size:
        d, j = divmod(int(bad[0]), m)
        raise ValueError(
            f"table[{d}, {j}] is {indices[d, j]}, not a pixel index from 0 to {m - 1}"
        )
    return np.ascontiguousarray(indices, dtype=np.float64) + 1.0


def directions(directions, n_patches, n_directions):
    values = as_integers(directions, "directions")
    if values.ndim != 1 or values.shape[0] != n_patches:
        raise ValueError(
            f"directions must be a 1-D array of one direction per patch ({n_patches}); "
            f"got shape {values.shape}"
        )
    bad = np.flatnonzero((values < 0) | (values >= n_directions))
    if bad.size:
        i = int(bad[0])
        raise ValueError(
            f"directions[{i}] is {values[i]}, not a direction from 0 to {n_directions - 1}"
        )
    return np.ascontiguousarray(values, dtype=np.float64)


def _refuse_bool(value: Any, name: str, what: str) -> None:
    # bool is an int to Python, but True is no count: the modules refuse logical values too.
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be {what}, not a bool; got {value!r}")


def count(value: Any, name: str) -> int:
    """A count or level as the modules read it: truncated toward zero, saturating."""
    _refuse_bool(value, name, "a number")
    try:
        number = operator.index(value)
    except TypeError:
        if not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a number; got {value!r}") from None
        real = float(value)
        if math.isnan(real):
            raise ValueError(f"{name} must not be NaN")
        if math.isinf(real):
            return INT_MAX if real > 0 else INT_MIN
        number = int(real)  # truncates toward zero
    return min(max(number, INT_MIN), INT_MAX)


def level(level: Any) -> int:
    return INT_MAX if level is None else count(level, "level")


def positive_int(value: Any, name: str) -> int:
    if isinstance(value, (bool, np.bool_)):  # True would be a count of 1
        raise ValueError(f"{name} must be a positive integer; got {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{name} must be a positive integer; got {value!r}") from None
    if number < 1:
        raise ValueError(f"{name} must be a positive integer; got {number}")
    return number


def patch_shape(value: Any, name: str = "n") -> Tuple[int, int]:
    """A patch size: one positive integer (n-by-n) or two (rows, columns)."""
    if isinstance(value, (tuple, list)) or (isinstance(value, np.ndarray) and value.ndim > 0):
        sides = list(value)
        if len(sides) != 2:
            raise ValueError(f"{name} must be a positive integer or two (rows, columns); "
                             f"got {value!r}")
        return positive_int(sides[0], name), positive_int(sides[1], name)
    side = positive_int(value, name)
    return side, side


def patch_steps(value: Any, shape: Tuple[int, int], name: str = "step") -> Tuple[int, int]:
    """Steps down and across for patches of `shape`: None (the patch's own sides, no
    overlap), one positive integer for both, or two; each at most the side along it."""
    if value is None:
        return shape
    steps = patch_shape(value, name)
    if steps[0] > shape[0] or steps[1] > shape[1]:
        if shape[0] == shape[1] and steps[0] == steps[1]:
            raise ValueError(f"{name} must be from 1 to n ({shape[0]}); got {steps[0]}")
        raise ValueError(f"{name} must be from 1 to {shape[0]} down and from 1 to {shape[1]} "
                         f"across; got {steps}")
    return steps


def shape_text(shape: Tuple[int, int]) -> str:
    return f"{shape[0]}-by-{shape[1]}"


# Counts the core reads as doubles: beyond this (2^63) every count means all there is.
COUNT_MAX = 2**63


def non_negative_int(value: Any, name: str) -> int:
    """A whole number >= 0 (a kept count, an exempt count) as an int, at most COUNT_MAX."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name} must be a non-negative integer; got {value!r}")
    _refuse_bool(value, name, "a non-negative integer")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a non-negative integer; got {value!r}") from None
    if number < 0:
        raise ValueError(f"{name} must not be negative; got {number}")
    return min(number, COUNT_MAX)


def threads(threads: Any) -> int:
    """0 (the environment's setting) for None, else a positive count, at most MAX_THREADS."""
    if threads is None:
        return 0
    return min(positive_int(threads, "threads"), MAX_THREADS)

def check_out(out, shape, dtype, inputs):
    if out is None:
        return
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a NumPy array; got {type(out).__name__}")
    if out.shape != shape or out.dtype != dtype:
        raise ValueError(
            f"out must be a {dtype} array of shape {shape}; got {out.dtype} of shape {out.shape}"
        )
    if not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be C-ordered (C-contiguous) and writeable")
    if any(isinstance(a, np.ndarray) and np.may_share_memory(out, a) for a in inputs):
        raise ValueError("out must not share memory with an input")


def direction_bits(bits: Any, count: int, name: str = "direction_bits"):
    """Every direction's bits as a (count,) float64 array: real, finite, >= 0."""
    values = as_values(bits, name)
    if np.iscomplexobj(values) or values.shape != (count,):
        raise ValueError(f"{name} must be {count} real values, one a direction; got "
                         f"{values.dtype} of shape {values.shape}")
    bad = np.flatnonzero(~(np.isfinite(values) & (values >= 0)))
    if bad.size:
        i = int(bad[0])
        raise ValueError(f"{name}[{i}] is {values[i]}, not a finite number >= 0")
    return np.ascontiguousarray(values)


def real_number(value: Any, name: str) -> float:
    """A real number (not a bool or a string) as a float; integers beyond the doubles' range
    become infinities of their sign."""
    if not isinstance(value, numbers.Real) or isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a real number; got {value!r}")
    try:
        return float(value)
    except OverflowError:  # an int beyond the doubles
        return math.inf if int(value) > 0 else -math.inf


def non_negative(value: Any, name: str) -> float:
    """A real number >= 0 (a threshold, a noise level) as a float."""
    number = real_number(value, name)
    if math.isnan(number) or number < 0:
        raise ValueError(f"{name} must be a number >= 0; got {number}")
    return number


def finite_non_negative(value: Any, name: str) -> float:
    """A finite real number >= 0 as a float."""
    number = non_negative(value, name)
    if math.isinf(number):
        raise ValueError(f"{name} must be a finite number >= 0; got {number}")
    return number


def real_pair(value: Any, name: str) -> Tuple[float, float]:
    """Two real numbers (low, high), from a tuple, a list or a 1-D array of two."""
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or not hasattr(
            value, "__iter__") or (isinstance(value, np.ndarray) and value.ndim != 1):
        raise TypeError(f"{name} must be a pair (low, high) of real numbers; got {value!r}")
    if len(value) != 2:
        raise ValueError(f"{name} must be a pair (low, high) of real numbers; got {value!r}")
    low, high = value
    return real_number(low, name), real_number(high, name)


def finite_range(value: Any, name: str, positive: bool = False) -> Tuple[float, float]:
    """A range (low, high) of finite real numbers, low < high (and 0 < low if `positive`)."""
    low, high = real_pair(value, name)
    if not (math.isfinite(low) and math.isfinite(high) and low < high and
            (low > 0 or not positive)):
        bounds = "0 < low < high" if positive else "low < high"
        raise ValueError(f"{name} must be two finite numbers (low, high) with {bounds}; got "
                         f"{(low, high)}")
    return low, high
