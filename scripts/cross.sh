#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the core, the substitute host, both C++ suites and the fuzz replays for other
# platforms with Debian's cross compilers, and runs them under an emulator:
#   cross.sh BUILD_DIR
# Linux on aarch64 with GCC and with clang (under qemu-user), Windows on x86-64 with
# MinGW-w64 (under wine), and the kernels' portable vectors with this machine's GCC and clang.
# GoogleTest is built for each cross compiler from Debian's sources.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The fuzz targets, as fuzz/CMakeLists.txt lists them.
read -r -a fuzz_targets <<< "$(sed -n 's/^set(BRIVEL_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
jobs=$(nproc)
status=0

# googletest for a toolchain, from /usr/src/googletest, into PREFIX.
gtest() {  # toolchain prefix
  [ -f "$2/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$2.build" -DCMAKE_TOOLCHAIN_FILE="$1" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$2.build" -j "$jobs" >/dev/null
  cmake --install "$2.build" >/dev/null
}

# Builds the suites and replays for NAME with TOOLCHAIN (googletest from GTEST), runs each
# program with RUNNER. TOOLCHAIN "native" is this machine's compiler with the system's
# googletest, and the CMake options in $native_options.
platform() {  # name toolchain gtest runner...
  local name="$1" toolchain="$root/cmake/toolchains/$2.cmake" prefix="$out/$3" build="$out/$1"
  local options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$prefix/lib/cmake/GTest")
  shift 3
  echo "== $name"
  if [ "$(basename "$toolchain")" = native.cmake ]; then
    options=("${native_options[@]}")
  else
    gtest "$toolchain" "$prefix"
  fi
  cmake -S "$root" -B "$build" "${options[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DBRIVEL_HOST_MODULES=OFF >/dev/null
  local targets=(core_tests module_tests)
  for t in "${fuzz_targets[@]}"; do targets+=("fuzz_$t"); done
  # The compilers' and linkers' diagnostics ("file:line:col: warning: ..."), not the progress
  # lines, whose object names may hold the same words.
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1 | { grep -E '(warning|error):' || true; }
  local exe=""
  [ -f "$build/tests/core_tests.exe" ] && exe=".exe"
  for suite in core_tests module_tests; do
    # (tr: Windows programs end their lines with CR LF; pipefail keeps the program's status.)
    if "$@" "$build/tests/$suite$exe" --gtest_brief=1 2>&1 | tr -d '\r' > "$build/$suite.log"; then
      local passed skipped
      passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\.$/\1/p' "$build/$suite.log")
      skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests*\.$/\1/p' "$build/$suite.log")
      echo "$name $suite: ${passed:-0} passed, ${skipped:-0} skipped"
      grep -A1 ': Skipped$' "$build/$suite.log" | grep -v -- '--' | sed -n '2~2s/^/  skipped: /p' || true
    else
      echo "$name $suite: FAILED"; tail -30 "$build/$suite.log"; status=1
    fi
  done
  local replayed=0
  for t in "${fuzz_targets[@]}"; do
    if "$@" "$build/fuzz/fuzz_$t$exe" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" \
        > "$build/fuzz_$t.log" 2>&1; then
      replayed=$((replayed + 1))
    else
      echo "$name fuzz replay $t: FAILED"; tail -10 "$build/fuzz_$t.log"; status=1
    fi
  done
  echo "$name fuzz replays: $replayed of ${#fuzz_targets[@]} passed"
  return 0
}

# The kernels on portable vectors (as MSVC builds them), with this machine's compiler: every
# CPU variant it runs, bit for bit against the references of the suites.
native_options=(-DBRIVEL_PORTABLE_VECTORS=ON)
platform portable-vectors native - env
native_options=(-DBRIVEL_PORTABLE_VECTORS=ON -DCMAKE_CXX_COMPILER=clang++)
platform portable-vectors-clang native - env
qemu=(env QEMU_LD_PREFIX=/usr/aarch64-linux-gnu qemu-aarch64)
platform aarch64-gcc aarch64-linux-gnu-gcc gtest-aarch64 "${qemu[@]}"
platform aarch64-clang aarch64-linux-gnu-clang gtest-aarch64 "${qemu[@]}"
export WINEPREFIX="$out/wine" WINEDEBUG=-all
platform mingw-w64 x86_64-w64-mingw32 gtest-mingw-w64 wine
wineserver -k 2>/dev/null || true
if [ $status -eq 0 ]; then echo "5 passed, 0 failed"; else echo "cross: a platform failed"; fi
exit $status
