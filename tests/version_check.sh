#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The version in VERSION is the one every release file states:  version_check.sh ROOT
set -euo pipefail
root="$1"
version=$(tr -d '[:space:]' < "$root/VERSION")
status=0
check() {  # what, found
  if [ "$2" != "$version" ]; then
    echo "$1 says '$2', VERSION says '$version'"
    status=1
  fi
}
check CITATION.cff "$(sed -n 's/^version: *"\{0,1\}\([^"]*\)"\{0,1\} *$/\1/p' "$root/CITATION.cff")"
check "brivel_version.m" "$(sed -n "s/^v = '\(.*\)';$/\1/p" "$root/toolbox/brivel_version.m")"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tarball=$(bash "$root/scripts/package.sh" "$stage" | tail -1)
check "the Octave package's DESCRIPTION" \
  "$(tar -xzOf "$tarball" brivel/DESCRIPTION | sed -n 's/^Version: //p')"
check "the Octave package's file name" "$(basename "$tarball" .tar.gz | sed 's/^brivel-//')"
# NEWS opens with this release's changes.
check "NEWS's first heading" \
  "$(sed -n '1s/^Summary of important user-visible changes for brivel \([^:]*\):$/\1/p' "$root/NEWS")"
# The Python package takes its version from VERSION (its tests check the installed one).
if ! grep -q '^version = {file = "VERSION"}' "$root/pyproject.toml"; then
  echo "pyproject.toml does not take its version from VERSION"
  status=1
fi
if [ $status -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $status
