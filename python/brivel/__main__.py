# SPDX-License-Identifier: BSD-3-Clause
"""python -m brivel: the command line (brivel encode | decode | info)."""
from ._cli import entry

if __name__ == "__main__":
    entry()
