#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Bounded fuzzing of every target, in parallel:  fuzz.sh BUILD_DIR SECONDS
# Each target starts from its seed corpus and kept crashes; a crash is written to
# BUILD_DIR/crashes/ and fails the run (copy it to fuzz/regressions/TARGET/ to keep it).
set -euo pipefail
build="$1"
seconds="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
# The targets, as fuzz/CMakeLists.txt lists them.
read -r -a targets <<< "$(sed -n 's/^set(BRIVEL_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")"
mkdir -p "$build/crashes"
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  cp -n "$root/fuzz/corpus/$t/"* "$work/" 2>/dev/null || true
  cp -n "$root/fuzz/regressions/$t/"* "$work/" 2>/dev/null || true
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/crashes/$t-" "$work" >"$build/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then result="no crash"; else result="FAILED"; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || echo "?")
  printf '%-9s %10s calls in %ss: %s\n' "$t" "$runs" "$seconds" "$result"
  [ "$result" = "FAILED" ] && grep -m 5 -E 'ERROR|runtime error|SUMMARY' "$build/$t.log" || true
done
exit $status
