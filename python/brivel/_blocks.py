# SPDX-License-Identifier: BSD-3-Clause
"""The compression experiment's building blocks: the quantiser and the whole-block
transforms (the kinds of the core's table)."""

from __future__ import annotations

import math
from typing import Any, Optional, SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt
from numpy.typing import ArrayLike

from . import _arguments as arguments
from . import _core

_KINDS = _core.BLOCK_KINDS


def _step(value: Any, name: str = "step") -> float:
    number = arguments.real_number(value, name)
    if not (number > 0 and math.isfinite(number)):
        raise ValueError(f"{name} must be finite and > 0; got {number}")
    return number


def _finite_values(values: ArrayLike, name: str) -> npt.NDArray[np.float64]:
    array = arguments.as_values(values, name)
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must be real; got complex values")
    return np.ascontiguousarray(array)


def quantise(values: ArrayLike, step: SupportsFloat, *,
             rounding: SupportsFloat = 0.5) -> npt.NDArray[np.float64]:
    """Uniform quantisation with a rounding offset (a dead zone below one half).

    ``q = sign(c) * (floor(x) + 1)`` where ``x - floor(x) >= 1 - rounding``, else
    ``sign(c) * floor(x)``, with ``x = |c| / step``: the Octave and MATLAB module
    ``Brivel_Quantise``, bit for bit. ``rounding=0.5`` is plain rounding with halves away
    from zero, as ``brivel.coded_rate`` rounds (NumPy's ``np.round`` sends halves to the even
    neighbour instead); below 0.5 the zero bin widens. A value exactly on a bin's edge goes
    up, the same on every machine.

    Parameters
    ----------
    values : array_like
        Real, finite numbers of any shape, ``|values| / step`` below 2**53.
    step : float
        The quantiser's step, finite and > 0.
    rounding : float, optional
        From 0 to 0.5.

    Returns
    -------
    numpy.ndarray
        float64 whole numbers, the shape of `values`.

    See Also
    --------
    dequantise, encode, coded_rate

    Examples
    --------
    >>> import brivel
    >>> brivel.quantise([-2.5, -0.5, 0.5, 1.49, 2.5], 1.0)
    array([-3., -1.,  1.,  1.,  3.])
    >>> brivel.quantise([0.6, 0.7, 1.6], 1.0, rounding=0.35)
    array([0., 1., 1.])
    """
    array = _finite_values(values, "values")
    return _core.quantise(array, _step(step), arguments.real_number(rounding, "rounding"))


def dequantise(q: ArrayLike, step: SupportsFloat, *,
               offset: SupportsFloat = 0.0) -> npt.NDArray[np.float64]:
    """The values back from :func:`quantise`: ``sign(q) * (|q| + offset) * step``, 0 for 0.

    Parameters
    ----------
    q : array_like
        Whole numbers below 2**53 in size.
    step : float
        The quantiser's step, finite and > 0.
    offset : float, optional
        From -0.5 to 0.5: where in its bin a value comes back (toward zero below 0).

    Returns
    -------
    numpy.ndarray
        float64, the shape of `q`.

    Examples
    --------
    >>> import brivel
    >>> brivel.dequantise([-2, 0, 3], 10.0, offset=-0.25)
    array([-17.5,   0. ,  27.5])
    """
    array = _finite_values(q, "q")
    return _core.dequantise(array, _step(step), arguments.real_number(offset, "offset"))


def block_transform(patches: ArrayLike, kind: str, n: Any = None, *,
                    level: Optional[SupportsFloat] = None, inverse: bool = False,
                    threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.float64]:
    """A whole-block transform of every patch: the baselines of the direction-adaptive one.

    ``kind`` is ``"scan"`` (the 1-D Haar transform of the patch read row by row, the
    built-in scans' direction 0), ``"dct"`` (the separable 2-D DCT-II, orthonormal),
    ``"haar2d"`` (the separable 2-D Haar pyramid: each pass halves the rows, then the
    columns, of the remaining approximation) or ``"bior15"`` (the separable biorthogonal
    1.5 wavelet of BM3D's first stage: not orthonormal, sides powers of two, coefficients
    in their natural column-major places). The same as the module
    ``Brivel_Block_Transform`` and as the codec's whole-block candidates, bit for bit.

    Parameters
    ----------
    patches : array_like
        ``(N, M)`` real, finite patches, row-major as :func:`patches` cuts them (or
        coefficients, with ``inverse=True``).
    kind : {"scan", "dct", "haar2d", "bior15"}
    n : int or (int, int), optional
        The patch's shape (default: square).
    level : int, optional
        The Haar passes (default: every pass); the DCT takes none.
    inverse : bool, optional
        Run the inverse.
    threads : int, optional

    Returns
    -------
    numpy.ndarray
        ``(N, M)``: coefficients coarse to fine (the DCT's in the zigzag order, the
        pyramid's by the pass that leaves them, last approximation first), or patches.

    Examples
    --------
    >>> import numpy as np, brivel
    >>> P = np.random.default_rng(0).random((5, 64))
    >>> C = brivel.block_transform(P, "dct")
    >>> bool(np.allclose(brivel.block_transform(C, "dct", inverse=True), P))
    True
    >>> bool(np.isclose(C[0, 0], P[0].sum() / 8))
    True
    """
    data = arguments.as_patches(patches, "patches")
    if np.iscomplexobj(data):
        raise TypeError("patches must be real; got complex values")
    if not isinstance(kind, str) or kind not in _KINDS:
        raise ValueError(f"kind must be one of {sorted(_KINDS)}; got {kind!r}")
    height, width = (0, 0) if n is None else arguments.patch_shape(n)
    if n is not None and height * width != data.shape[1]:
        raise ValueError(f"n is {height}-by-{width}, but the patches have {data.shape[1]} "
                         "pixels")
    if n is None and math.isqrt(data.shape[1]) ** 2 != data.shape[1]:
        raise ValueError(f"the patches have {data.shape[1]} pixels, not a square: give n")
    height, width = (height, width) if n is not None else (math.isqrt(data.shape[1]),) * 2
    options = _core.BlockTransformOptions()
    options.kind = _KINDS[kind]
    options.height, options.width = height, width
    if level is not None:
        options.level = arguments.level(level)
    options.inverse = bool(inverse)
    return _core.block_transform(data, options, threads=arguments.threads(threads))
