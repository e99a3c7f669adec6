#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs, from Debian's packages, whatever the build, the tests and the demo need and the
# machine lacks (install-deps.sh cross: the cross compilers and emulators too). Installs
# nothing when everything is there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  googletest libgtest-dev libbenchmark-dev
  octave octave-dev
  gnuplot-nox\|gnuplot-qt\|gnuplot-x11  # Octave draws the demo's pictures through any of them
  clang libclang-rt-14-dev valgrind
  python3 python3-numpy python3-pywt python3-scipy python3-skimage python3-matplotlib python3-pil
  python3-venv python3-pip python3-setuptools python3-wheel python3-pybind11 python3-pytest
  python3-dask python3-distributed python3-mypy python3-zarr python3-tifffile python3-tqdm
  octave-parallel
  python3-sphinx python3-numpydoc python3-sphinx-gallery python3-pydata-sphinx-theme
  python3-myst-parser chromium  # the documentation site, and a browser to look at it
  clang-format clang-tidy git
)
if [ "${1:-}" = cross ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine wine64)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# An entry a|b|c is there when any of them is; the first is installed otherwise.
missing=()
for entry in "${packages[@]}"; do
  found=""
  IFS='|' read -r -a choices <<<"$entry"
  for p in "${choices[@]}"; do
    if installed "$p"; then found=1; fi
  done
  [ -n "$found" ] || missing+=("${choices[0]}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
