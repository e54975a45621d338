#!/usr/bin/env bash
# Configures and builds the whole tree (client, reference backend, tests, benchmarks) with Ninja, so
# that a build with nothing changed does nothing.
# Usage: scripts/build.sh [build-dir] [extra CMake options...]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  # Let checkouts in other folders (worktrees, CI's clone) share cached objects.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
# A tree configured earlier with another generator is configured anew (objects come from ccache).
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Configure only when there is no tree yet or options were given; otherwise Ninja re-runs CMake
# itself when a CMake file or a globbed folder changed.
if [ ! -f "$build/build.ninja" ] || (($#)) || [ -n "${CMAKE_BUILD_TYPE:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}"
