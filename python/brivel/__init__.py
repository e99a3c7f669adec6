# SPDX-License-Identifier: BSD-3-Clause
"""Direction-adaptive Haar transforms of image patches.

Every patch is read along one of a few directions (a *direction table* lists, for each
direction, the order in which the patch's pixels are read) and the sequence is transformed
with the orthonormal multi-level Haar transform. :func:`pick_dir` picks, for every patch, the
direction whose transform packs the most energy into its ``k`` largest coefficients;
:func:`forward` transforms every patch along its direction and :func:`backward` inverts it.

Conventions
-----------
- A patch is a row: ``patches`` is an ``(N, M)`` array, one patch of ``M`` pixels per row,
  its pixels in row-major order (as :func:`patches` cuts them from an image).
- A direction table is a ``(D, M)`` integer array; row ``d`` lists the 0-based pixel indices
  of the flattened patch in the order direction ``d`` reads them.
- Directions are ``N`` integers from 0 to ``D - 1``, one per patch.
- ``level`` is the number of Haar passes: ``None`` for the full decomposition, 0 or less for
  none; levels beyond the full one run the full one.

The work runs in compiled code without the GIL, on the threads that ``BRIVEL_NUM_THREADS``
asks for (a positive integer; otherwise every CPU the process may use, and a setting that is
not a positive integer gives one ``RuntimeWarning``), or on as many as a call's ``threads=``
keyword says. The worker threads are shared: calls from several Python threads at once divide
them between them. A forked child (``os.fork``, ``multiprocessing``) starts workers of its own.
Results do not depend on the thread count or on other calls, and equal those of the Octave
and MATLAB modules bit for bit.

The memory of a large result (1 MB or more) is kept when NumPy frees the array and given to
a later result of about its size, so that a loop of calls writes into memory that is already
there instead of paying the system to fault in and zero fresh pages each time (often as
much as the transform itself). At most the last 8 such blocks are kept, 512 MiB in all, until a
result reuses them or newer ones push them out; a request the system refuses frees them.

Compression: :func:`encode` codes a picture into bytes (direction-adaptive blocks, with the
2-D DCT and Haar pyramid as candidates, quantised by :func:`quantise` and coded by an
adaptive arithmetic coder) and :func:`decode` reads them back; :func:`rd_curve`,
:func:`bd_rate` and :func:`bd_psnr` measure and compare curves; :func:`block_transform` gives
the whole-block baselines; :func:`stream_info` reads a stream's header. ``brivel encode``,
``brivel decode`` and ``brivel info`` (or ``python -m brivel``) do the same from the command
line on PNG, PGM and TIFF files.

The calls, their conventions and their errors in full: the Python guide, docs/python.md (large
pictures: docs/large-pictures.md).
"""

from __future__ import annotations

from importlib.metadata import PackageNotFoundError
from importlib.metadata import version as _installed_version

from ._approximate import Approximation, approximate
from ._blocks import block_transform, dequantise, quantise
from ._codec import Encoded, block_choice, decode, encode, stream_info
from ._curves import RDCurve, bd_psnr, bd_rate, rd_curve
from ._colour import from_opponent, to_opponent
from ._denoise import Denoised, denoise
from ._groups import group_settings
from ._keep import keep
from ._noise import estimate_sigma
from ._patches import Grid, direction_map, patch_grid, patches, unpatch
from ._quality import psnr, ssim
from ._rate import CodedRate, coded_rate
from ._tables import direction_angles, direction_table, table_digest
from ._transforms import backward, forward, haar_levels, pick_dir

try:
    __version__ = _installed_version("brivel")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"


def version() -> str:
    """The toolkit's version, as Octave's and MATLAB's ``brivel_version`` gives it.

    Examples
    --------
    >>> import brivel
    >>> brivel.version() == brivel.__version__
    True
    """
    return __version__

__all__ = [
    "direction_table",
    "table_digest",
    "patches",
    "unpatch",
    "pick_dir",
    "forward",
    "backward",
    "keep",
    "approximate",
    "denoise",
    "group_settings",
    "psnr",
    "ssim",
    "coded_rate",
    "estimate_sigma",
    "to_opponent",
    "from_opponent",
    "patch_grid",
    "direction_map",
    "direction_angles",
    "haar_levels",
    "quantise",
    "dequantise",
    "block_transform",
    "encode",
    "decode",
    "stream_info",
    "block_choice",
    "rd_curve",
    "bd_rate",
    "bd_psnr",
    "Approximation",
    "Encoded",
    "RDCurve",
    "Denoised",
    "CodedRate",
    "Grid",
    "version",
    "__version__",
]
