#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Every module exports mexFunction and nothing else:  exports_check.sh MODULE...
# The exported symbols by binary format: ELF (Linux, the BSDs) by nm -D, Mach-O (macOS) by
# nm -gU (without the leading underscore of C names), PE (Windows) from objdump's export
# table (MinGW-w64's objdump, or the system's where it reads PE).
set -euo pipefail
exports() {
  case "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" in
    7f454c46) nm -D --defined-only "$1" | awk '{print $3}' ;;
    cffaedfe | cefaedfe | cafebabe) nm -gU "$1" | awk '{print $3}' | sed 's/^_//' ;;
    4d5a*)
      objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
      "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] *//p' ;;
    *) echo "$1: not a module this check reads" >&2; return 1 ;;
  esac
}
status=0
for module in "$@"; do
  exported=$(exports "$module" | sort | tr '\n' ' ')
  if [ "$exported" != "mexFunction " ]; then
    echo "$module exports: $exported"
    status=1
  fi
done
if [ $status -eq 0 ]; then echo "$# passed, 0 failed"; else echo "0 passed, $# failed"; fi
exit $status
