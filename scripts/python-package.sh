#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the Python package offline and installs it into a fresh virtual environment DIR/venv,
# made from Debian's python3 (whose python3-numpy, python3-pybind11, python3-setuptools and
# the test packages it sees through --system-site-packages). BRIVEL_PYTHON picks another
# interpreter that has them.
set -euo pipefail
out=${1:?usage: python-package.sh DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
python=${BRIVEL_PYTHON:-/usr/bin/python3}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/venv"
"$python" -m venv --system-site-packages "$out/venv"
cd "$root"
"$out/venv/bin/pip" install --no-build-isolation --no-index --no-deps --quiet .
# setuptools writes its metadata beside the sources; nothing of a build stays outside build/.
rm -rf "$root/python/brivel.egg-info"
"$out/venv/bin/python" -c 'import brivel; print("brivel", brivel.__version__, "installed in", __import__("sys").prefix)'
