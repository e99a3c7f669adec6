#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# No two shipped names that differ only by case (on Windows' and macOS's file systems they
# are one file, and one is lost):  case_check.sh ROOT
# Checks the repository's files, the Octave package's files, and the folder build_mex
# fills (toolbox/, with every module's help file and module beside the helpers).
set -euo pipefail
root="$1"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
setting() { sed -n "s/^$1 *= *//p" "$root/build_settings.mk"; }
{
  git -C "$root" ls-files
  tar -tzf "$(bash "$root/scripts/package.sh" "$stage" | tail -1)"
  for module in $(setting BRIVEL_MODULES); do
    echo "toolbox/$module.m"
    echo "toolbox/$module.mex"
  done
  ls "$root"/toolbox | sed 's|^|toolbox/|'
} | sort -u > "$stage/names"
clashes=$(tr '[:upper:]' '[:lower:]' < "$stage/names" | sort | uniq -d)
if [ -n "$clashes" ]; then
  echo "names that differ only by case:"
  for lower in $clashes; do grep -ix -- "$lower" "$stage/names" | sed 's/^/  /'; done
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
