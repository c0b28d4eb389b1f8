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
# Precompiled headers stay cacheable.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CTEST_OUTPUT_ON_FAILURE=1

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# run_ctest DIR ctest-options...: runs the tests and notes the counts.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest -j "$jobs" "$@") | tee -a "$summary"
}

# build DIR TARGET cmake-options...: line tables only (-g1), enough for
# readable backtraces and sanitizer reports at a fraction of full debug
# information's cost.
build() {
  local dir=$1 target=$2
  shift 2
  scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCALVORN_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs" --target "$target"
}

# The fuzz corpora are replayed once, under AddressSanitizer.
build build/release all -DCALVORN_FUZZ_REPLAY=OFF
run_ctest build/release --timeout 300

build build/asan all -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=address -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF -DCALVORN_INVARIANTS=ON
ASAN_OPTIONS=detect_leaks=1 run_ctest build/asan --timeout 600

# ThreadSanitizer: only the *_threads_test executables and what they link.
build build/tsan calvorn_tsan_tests -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=thread -DCALVORN_DATA_LIMIT=OFF \
  -DCALVORN_BENCH=OFF -DCALVORN_FUZZ_REPLAY=OFF
run_ctest build/tsan --timeout 600 -L tsan

# One closing line over the three builds (ctest stops the script on failure).
total=$(grep -Eo 'tests failed out of [0-9]+' "$summary" | awk '{s += $5} END {print s + 0}')
echo "all builds: $total passed, 0 failed"
