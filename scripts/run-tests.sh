#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs every test suite of `make test`: the main build's (C++, Octave, Python, checks), the
# C++ suites built with AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# ones with ThreadSanitizer; all of them even when one fails, then one closing line over all
# of them and every skip with its reason.   run-tests.sh BUILD_DIR JOBS
set -uo pipefail
build=${1:?usage: run-tests.sh BUILD_DIR JOBS}
jobs=${2:-$(nproc)}
mkdir -p "$build/test-reports"
reports=$(cd "$build/test-reports" && pwd)
rm -f "$reports"/*.xml
status=0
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
