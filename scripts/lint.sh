#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Style and static checks over the project's C++ sources.
#   lint.sh format            clang-format, reports any file that differs from .clang-format
#   lint.sh tidy BUILD_DIR    clang-tidy (bugprone-*, performance-*) with BUILD_DIR's compile commands
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' 2>/dev/null || find core mex python/src tests bench fuzz -name '*.[ch]pp')
[ ${#sources[@]} -gt 0 ] || { echo "lint: no sources found" >&2; exit 1; }
case "${1:-}" in
  format)
    clang-format --dry-run --Werror "${sources[@]}"
    ;;
  tidy)
    build="${2:?build directory}"
    [ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json" >&2; exit 1; }
    mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^fuzz/')
    # Every warning is an error, and a clang-tidy that fails (a crash, a file it cannot
    # compile) fails the check.
    printf '%s\n' "${units[@]}" |
      xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*'
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
