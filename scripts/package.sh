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
# The release's date is CITATION.cff's (which GitHub and Zenodo read as it stands).
released=$(sed -n 's/^date-released: *"\{0,1\}\([0-9-]*\)"\{0,1\} *$/\1/p' "$root/CITATION.cff")
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$released/" "$root/package/DESCRIPTION" > "$pkg/DESCRIPTION"
cp "$root/package/INDEX" "$root/package/COPYING" "$root/NEWS" "$pkg/"
# The modules and their sources, as build_settings.mk lists them.
setting() { sed -n "s/^$1 *= *//p" "$root/build_settings.mk"; }
mkdir -p "$pkg/src/core" "$pkg/src/mex"
for module in $(setting BRIVEL_MODULES); do
  source=$(setting "BRIVEL_SOURCE_$module")
  mkdir -p "$pkg/src/$(dirname "$source")"
  cp "$root/$source" "$pkg/src/$source"
  cp "$root/$(dirname "$source")/$module.m" "$pkg/inst/"   # its help file
done
mkdir -p "$pkg/inst/private"
cp "$root"/toolbox/brivel_*.m "$root/toolbox/brivel.m" "$pkg/inst/"
cp "$root"/toolbox/private/*.m "$pkg/inst/private/"
# The toolkit's list of calls, less build_mex, which the package does not install (it
# compiles the modules itself).
grep -v 'build_mex' "$root/toolbox/Contents.m" > "$pkg/inst/Contents.m"
for folder in $(setting BRIVEL_CORE_FOLDERS); do
  mkdir -p "$pkg/src/core/$folder"
  cp "$root/core/$folder"/*.[ch]pp "$pkg/src/core/$folder/"
done
cp "$root/mex/binding.hpp" "$root/mex/exports.map" "$root/mex/exports.list" \
  "$root/mex/exports.def" "$pkg/src/mex/"
cp "$root/build_settings.mk" "$pkg/src/"
# The reference pages the help points to; pkg install puts doc/ in the package's folder.
mkdir -p "$pkg/doc"
cp "$root/docs/octave.md" "$root/docs/large-pictures.md" "$pkg/doc/"
cp "$root/package/Makefile.src" "$pkg/src/Makefile"
tar -C "$stage" -czf "$out/brivel-$version.tar.gz" brivel
echo "$out/brivel-$version.tar.gz"
