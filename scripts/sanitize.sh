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

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
