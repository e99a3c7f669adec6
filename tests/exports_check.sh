#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Every module exports mexFunction and nothing else:  exports_check.sh MODULE...
set -euo pipefail
status=0
for module in "$@"; do
  exported=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
  if [ "$exported" != "mexFunction " ]; then
    echo "$module exports: $exported"
    status=1
  fi
done
exit $status
