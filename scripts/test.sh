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

build() {  # build DIR cmake-options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVORN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build/release
(cd build/release && ctest -j "$jobs" --timeout 300)

build build/asan -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=address -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --timeout 600)

build build/tsan -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=thread -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF
(cd build/tsan && ctest -j "$jobs" --timeout 600 -L tsan)
