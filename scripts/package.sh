#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the Octave package tarball:  package.sh OUTPUT_DIR
# Layout: DESCRIPTION, INDEX, COPYING, inst/ (help and helper .m files), src/ (the C++
# sources and a Makefile that pkg install runs to compile the modules into inst/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
version=$(tr -d '[:space:]' < "$root/VERSION")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/brivel"
mkdir -p "$pkg/inst" "$pkg/src"
sed "s/@VERSION@/$version/" "$root/package/DESCRIPTION" > "$pkg/DESCRIPTION"
cp "$root/package/INDEX" "$root/package/COPYING" "$root/NEWS" "$pkg/"
cp "$root/estimator/Pick_Dir.m" "$root/forward/Brivel_Forward_Complex.m" \
   "$root/backward/Brivel_Backward_Complex.m" "$pkg/inst/"
cp "$root"/toolbox/brivel_*.m "$root/toolbox/Contents.m" "$pkg/inst/"
for dir in core host estimator forward backward; do
  mkdir -p "$pkg/src/$dir"
done
cp "$root"/core/*.cpp "$root"/core/*.hpp "$pkg/src/core/"
cp "$root/host/binding.hpp" "$root/host/mex_exports.map" "$pkg/src/host/"
cp "$root/estimator/pick_dir.cpp" "$pkg/src/estimator/"
cp "$root/forward/brivel_forward_complex.cpp" "$pkg/src/forward/"
cp "$root/backward/brivel_backward_complex.cpp" "$pkg/src/backward/"
cp "$root/package/Makefile.src" "$pkg/src/Makefile"
tar -C "$stage" -czf "$out/brivel-$version.tar.gz" brivel
echo "$out/brivel-$version.tar.gz"
