#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build folder and runs each one for a
# bounded time on a copy of its seed corpus (fuzz/corpus/<target>/), so the corpus in the repository
# is never changed by a run. Exits non-zero when any target finds a crash, a sanitizer report, a leak
# or a timeout; the input that caused it is kept under <build>/artifacts/ and its path is printed.
# Usage: scripts/fuzz.sh [target ...]   (default: every target)
# Environment: FUZZ_SECONDS (per target, default 20), FUZZ_BUILD (default build-fuzz), BUILD_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-"$root/build-fuzz"}
seconds=${FUZZ_SECONDS:-20}

bash "$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEN_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets -j"${BUILD_JOBS:-$(nproc)}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp -r "$root/fuzz/corpus/$target/." "$corpus/"
  echo "== $target: ${seconds} s on $(find "$corpus" -type f | wc -l) seed inputs"
  log="$artifacts/$target.log"
  rm -f "$artifacts/$target-"*
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$target-" "$corpus" >"$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log" | tail -1 || true
  else
    failed+=("$target")
    echo "!! $target failed; its report:"
    grep -vE '^#[0-9]+ +(NEW|REDUCE|pulse|INITED)' "$log" | tail -60
    ls "$artifacts/$target-"* 2>/dev/null || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} of ${#targets[@]} targets passed"
