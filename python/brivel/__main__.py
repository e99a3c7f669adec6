# SPDX-License-Identifier: BSD-3-Clause
"""python -m brivel: the command line (brivel encode | decode | info)."""
from ._cli import entry

entry()
