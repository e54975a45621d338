#!/usr/bin/env bash
# Builds the library, the reference backend, the tools and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own tree, then runs the whole test suite there. Any report
# (memory error, undefined behaviour, leak of our own) fails the test that made it.
# Usage: scripts/sanitize.sh [build-dir]   (default: build-asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-asan"}
shift || true
"$root/scripts/install-deps.sh"
# -O1 keeps the run quick, line tables keep the reports readable; the benchmarks are left out.
CMAKE_BUILD_TYPE=Sanitize "$root/scripts/build.sh" "$build" -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
  -DTARVEN_SANITIZE=ON -DTARVEN_BENCH=OFF

export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
asan="abort_on_error=1:detect_stack_use_after_return=0"
cd "$build"
status=0
# Tests whose processes end with requests still pending, with their coroutine frames: the QML window
# tests (their windows close with requests under way) and tst_bulkedit (a held answer). They run
# with checks for memory errors and undefined behaviour but without leak detection until those
# frames are released when a client goes away; every other test runs with leak detection.
pending='^tst_bulkedit$'
ASAN_OPTIONS="$asan:detect_leaks=1" ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE gui -E "$pending" "$@" ||
  status=1
ASAN_OPTIONS="$asan:detect_leaks=0" ctest --output-on-failure -j"$(nproc)" --timeout 600 -R "$pending" "$@" || status=1
ASAN_OPTIONS="$asan:detect_leaks=0" ctest --output-on-failure -j"$(nproc)" --timeout 600 -L gui "$@" || status=1
exit $status
