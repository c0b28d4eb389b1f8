#!/usr/bin/env bash
# Builds and runs the tests: an optimised build with the pooled allocator,
# a build with AddressSanitizer and UndefinedBehaviorSanitizer (pools off so
# the sanitizers see every allocation), and a ThreadSanitizer build that runs
# the tests labelled "tsan".  Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/calvorn-ccache}"
export CTEST_OUTPUT_ON_FAILURE=1

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# run_ctest DIR ctest-options...: runs the tests and notes the counts.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest -j "$jobs" "$@") | tee -a "$summary"
}

build() {  # build DIR cmake-options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVORN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build/release
run_ctest build/release --timeout 300

build build/asan -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=address -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF -DCALVORN_INVARIANTS=ON
ASAN_OPTIONS=detect_leaks=1 run_ctest build/asan --timeout 600

build build/tsan -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=thread -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF
run_ctest build/tsan --timeout 600 -L tsan

# One closing line over the three builds (ctest stops the script on failure).
total=$(grep -Eo 'tests failed out of [0-9]+' "$summary" | awk '{s += $5} END {print s + 0}')
echo "all builds: $total passed, 0 failed"
