#!/usr/bin/env bash
# Builds and runs the tests: an optimised build with the pooled allocator
# that runs every test, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (pools off so the sanitizers see every
# allocation) that runs the tests of code reading outside input, the
# threading tests and the fuzz corpora, and a ThreadSanitizer build that runs
# the tests labelled "tsan".  Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/calvorn-ccache}"
# Precompiled headers stay cacheable.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Filling the cache costs each compile about a third more processor time,
# and CI's fresh clone never finds anything in it: compile directly there.
# Elsewhere the first run fills the cache for the next.
if [ "${CI:-}" = true ]; then
  export CCACHE_DISABLE=1
fi
export CTEST_OUTPUT_ON_FAILURE=1

# run_ctest DIR ctest-options...: runs the tests and keeps their results
# (DIR/ctest-junit.xml) for the closing line; a failure ends the command
# after that line.
junits=()
run_ctest() {
  local dir=$1
  shift
  junits+=("$PWD/$dir/ctest-junit.xml")
  local status=0
  (cd "$dir" && ctest -j "$jobs" --output-junit ctest-junit.xml "$@") || status=$?
  if [ "$status" -ne 0 ]; then
    python3 scripts/test_summary.py "${junits[@]}" || true
    exit "$status"
  fi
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

# AddressSanitizer: each folder's OUTSIDE_INPUT tests, the *_threads_test
# executables and the fuzz corpora, at -O1 as the sanitizers advise (half of
# -O2's compile time here).
build build/asan all -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCALVORN_TESTS=outside_input \
  -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=address -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF -DCALVORN_INVARIANTS=ON
ASAN_OPTIONS=detect_leaks=1 run_ctest build/asan --timeout 600

# ThreadSanitizer: only the *_threads_test executables and what they link.
build build/tsan calvorn_tsan_tests -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=thread -DCALVORN_DATA_LIMIT=OFF \
  -DCALVORN_BENCH=OFF -DCALVORN_FUZZ_REPLAY=OFF
run_ctest build/tsan --timeout 600 -L tsan

# One closing line over the three builds: passed, failed and skipped tests.
# Under CI (CI=true) a test skipped for any reason but absent standards test
# data fails the run.
python3 scripts/test_summary.py "${junits[@]}"
