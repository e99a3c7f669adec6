#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the documentation site into OUT/html, offline, every Sphinx warning an error. The
# sources are copied to OUT/source first: the gallery writes its pages beside its examples.
# PYTHON: an interpreter with the package installed (build/python/venv/bin/python).
set -euo pipefail
out=${1:?usage: docs.sh OUT PYTHON}
python=${2:?usage: docs.sh OUT PYTHON}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/source" "$out/html" "$out/doctrees"
cp -R "$root/docs" "$out/source"
start=$(date +%s)
# One thread for NumPy's own libraries; a headless backend for the figures.
BRIVEL_ROOT="$root" MPLBACKEND=Agg OPENBLAS_NUM_THREADS=1 \
  "$python" -m sphinx -W --keep-going -q -b html -d "$out/doctrees" "$out/source" "$out/html"
echo "docs: built $out/html in $(( $(date +%s) - start )) s"
