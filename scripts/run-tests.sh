#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs every test suite of `make test`: the main build's (C++, Octave, Python, checks), the
# C++ suites built with AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# ones with ThreadSanitizer; all of them even when one fails, then one closing line over all
# of them and every skip with its reason.   run-tests.sh BUILD_DIR JOBS [check]
# With `check`: the main build's suite alone, but for its slowest tests (label "whole").
set -uo pipefail
build=${1:?usage: run-tests.sh BUILD_DIR JOBS [check]}
jobs=${2:-$(nproc)}
mkdir -p "$build/test-reports"
reports=$(cd "$build/test-reports" && pwd)
rm -f "$reports"/*.xml
status=0
if [ "${3:-}" = check ]; then
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --label-exclude whole \
    --output-junit "$reports/main.xml" || status=1
  python3 "$(dirname "$0")/test_summary.py" --target check "main=$reports/main.xml" || status=1
  exit $status
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit "$reports/main.xml" ||
  status=1
ctest --test-dir "$build/asan" --output-on-failure -j "$jobs" \
  --output-junit "$reports/sanitizers.xml" || status=1
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$build/tsan" --output-on-failure -j "$jobs" \
  --output-junit "$reports/threads.xml" \
  -R '^(Parallel|PickDir|Transform|Forward|Backward|Modules|Keep|KeepModule|Grid|Denoise|Interrupt)\.' ||
  status=1
python3 "$(dirname "$0")/test_summary.py" "main=$reports/main.xml" \
  "sanitizers=$reports/sanitizers.xml" "threads=$reports/threads.xml" || status=1
exit $status
