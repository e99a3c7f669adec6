#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Style and static checks over the project's C++ sources.
#   lint.sh format            clang-format, reports any file that differs from .clang-format
#   lint.sh tidy BUILD_DIR    clang-tidy (bugprone-*, performance-*) with BUILD_DIR's compile commands
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' 2>/dev/null || find core host estimator forward backward tests bench fuzz -name '*.[ch]pp')
case "${1:-}" in
  format)
    clang-format --dry-run --Werror "${sources[@]}"
    ;;
  tidy)
    build="${2:?build directory}"
    mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^fuzz/')
    report=$(printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null || true)
    if printf '%s\n' "$report" | grep -q -E 'warning:|error:'; then
      printf '%s\n' "$report"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
