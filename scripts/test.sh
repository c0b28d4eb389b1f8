#!/usr/bin/env bash
# Builds and runs the tests: an optimised build with the pooled allocator
# that runs every test, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (pools off so the sanitizers see every
# allocation) that runs the tests of code reading outside input, the
# threading tests and the fuzz corpora, and a ThreadSanitizer build that runs
# the tests labelled "tsan"; and it builds the fuzz targets as clang's
# libFuzzer binaries, which it never runs.  Warnings are errors here.
#
# The optimised build's tests that mostly wait (the real calls wait on
# phones, peers and the clock) run after the others.  The sanitizer builds
# and their tests run in the background from the start, on the processor
# time the optimised build and its tests leave idle: each build's tests once
# it is made and the waiting tests have begun.
set -euo pipefail
cd "$(dirname "$0")/.."

# The peers the tests start are Debian's (scripts/install-deps.sh installs
# them and their Python modules): /usr/bin comes first, before an
# interpreter manager's shims, whose python3 took half a second of processor
# time at every start, fifteen times the interpreter's own.
export PATH="/usr/bin:/bin:$PATH"

jobs=$(nproc)
# The tests that mostly wait (label "interop") run three per processor (at
# most 8 at once, as many as the phones' and peers' ports were proven
# with), after the others and never beside them: they carry audio in real
# time, and with the processors kept busy beside them (the other tests)
# calls through the server lost their audio on two processors.  A waiting
# test uses a seventh of a processor, a browser suite two fifths: of those
# one per processor at most (ctest's resource "browsers", which
# tests/app/CMakeLists.txt gives them).
wait_jobs=$((jobs * 3 > 8 ? 8 : jobs * 3))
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

# run_ctest DIR JUNIT ctest-options...: runs the tests and keeps their
# results (DIR/JUNIT) for the closing line; a failure ends the command after
# that line.
junits=()
run_ctest() {
  local dir=$1 junit=$2
  shift 2
  junits+=("$PWD/$dir/$junit")
  local status=0
  rm -rf "$dir/gtest-xml"  # the suites' reports of an earlier run
  (cd "$dir" && ctest --output-junit "$junit" "$@") || status=$?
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

# The sanitizer builds, both at -O1 as the sanitizers advise (half of -O2's
# compile time here): AddressSanitizer for each folder's OUTSIDE_INPUT
# tests, the *_threads_test executables and the fuzz corpora, a process per
# test suite (its start and the leak check at its exit cost more than most
# of its cases); ThreadSanitizer for only the *_threads_test executables
# and what they link.  Each build's tests run once it is made and the
# waiting tests have begun (the file "waiting" in build/release): the
# optimised build's other tests keep both processors busy, and a test kept
# off the processor for minutes would time out.  They leave the idle disk
# class for the lowest of the normal ones, so that a test's synchronous
# writes do not wait behind a busy disk.  The AddressSanitizer tests run
# beside the builds after them.  A failure ends this half; the command
# reports it at its end.
sanitizer_ctest() {
  local dir=$1 junit=$2
  shift 2
  while [ ! -e build/release/waiting ]; do sleep 2; done
  rm -rf "$dir/gtest-xml"  # the suites' reports of an earlier run
  if ! (cd "$dir" && exec ionice -c 2 -n 7 ctest --output-junit "$junit" "$@") > "$dir/ctest-output.log" 2>&1; then
    echo "The tests of $dir failed: $dir/ctest-output.log"
    return 1
  fi
  echo "The tests of $dir passed: $dir/ctest-output.log"
}
sanitizer_half() {
  build build/asan all -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCALVORN_TESTS=outside_input \
    -DCALVORN_POOLS=OFF -DCALVORN_SANITIZE=address -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF -DCALVORN_INVARIANTS=ON \
    -DCALVORN_TEST_OPTIMIZE=-O0 -DCALVORN_TEST_PROCESS=suite
  ASAN_OPTIONS=detect_leaks=1 sanitizer_ctest build/asan ctest-junit.xml -j "$jobs" --timeout 600 &
  local asan_tests=$!
  build build/tsan calvorn_tsan_tests -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCALVORN_POOLS=OFF \
    -DCALVORN_SANITIZE=thread -DCALVORN_DATA_LIMIT=OFF -DCALVORN_BENCH=OFF -DCALVORN_FUZZ_REPLAY=OFF
  sanitizer_ctest build/tsan ctest-junit.xml -j "$jobs" --timeout 600 -L tsan
  # The fuzzing build of docs/tests.md, compiled and linked only, so that
  # clang keeps building it: the fuzz targets and what they link, at -O0
  # (a third of -O1's processor time; crypto/CMakeLists.txt keeps the
  # P-256 assembly at -O1) without debug information.
  CC=clang CXX=clang++ build build/fuzz calvorn_fuzz_targets -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g0 -DNDEBUG" \
    -DCALVORN_FUZZ=ON -DCALVORN_POOLS=OFF -DCALVORN_FUZZ_REPLAY=OFF -DCALVORN_BENCH=OFF
  wait "$asan_tests"
}

# Run as "scripts/test.sh --sanitizer-half": only the sanitizer builds with
# their tests and the fuzzing build (the background half of the command).
if [ "${1:-}" = --sanitizer-half ]; then
  sanitizer_half
  exit
fi

scripts/install-deps.sh

# The sanitizer half runs from the start on processor time nobody else
# wants (the optimised build's configuration and links leave one idle): in
# a session of its own whose scheduling group has the lowest weight (nice
# 19), at the idle scheduling class, on idle disk time.  Both are needed: a
# process's own idle class only counts against processes of its session,
# and the servers, phones and peers the tests start run in sessions
# (scheduling groups) of their own, against which an idle-class build of
# the test command's session still took half of each processor, and real
# calls lost their audio.
sanitizer_log=build/sanitizer-half.log
mkdir -p build/release
rm -f build/release/waiting build/asan/ctest-junit.xml build/tsan/ctest-junit.xml
setsid -w bash -c 'echo 19 > /proc/self/autogroup 2>/dev/null || true
  exec chrt --idle 0 ionice -c 3 scripts/test.sh --sanitizer-half' > "$sanitizer_log" 2>&1 &
sanitizer_pid=$!
# A failing test ends the command: the background half ends with it.
trap 'kill -TERM -- -"$sanitizer_pid" 2>/dev/null || true' EXIT
sanitizer_junits=("$PWD/build/asan/ctest-junit.xml" "$PWD/build/tsan/ctest-junit.xml")
# sanitizer_failed: shows how the background half failed (a build's last
# lines, a failed test's output) and the closing line; ends the command.
sanitizer_failed() {
  tail -n 100 "$sanitizer_log"
  for log in build/asan/ctest-output.log build/tsan/ctest-output.log; do
    if [ -e "$log" ]; then grep -v -e ' Passed ' -e '^ *Start ' "$log" || true; fi
  done
  for junit in "${sanitizer_junits[@]}"; do if [ -e "$junit" ]; then junits+=("$junit"); fi; done
  python3 scripts/test_summary.py "${junits[@]}" || true
  echo "The sanitizer half failed; its output is in $sanitizer_log" >&2
  exit 1
}

# The fuzz corpora are replayed once, under AddressSanitizer.  The tests'
# own code compiles at -O0 in the optimised and AddressSanitizer builds:
# the code they test keeps its build's optimisation, and the long test
# bodies compile in half the time.
build build/release all -DCALVORN_FUZZ_REPLAY=OFF -DCALVORN_TEST_OPTIMIZE=-O0

run_ctest build/release ctest-junit.xml -j "$jobs" --timeout 300 -LE interop
printf '{"version": {"major": 1, "minor": 0}, "local": [{"browsers": [{"id": "0", "slots": %d}]}]}\n' "$jobs" \
  > build/release/waiting-resources.json
touch build/release/waiting
run_ctest build/release ctest-junit-interop.xml -j "$wait_jobs" --timeout 300 -L interop \
  --resource-spec-file waiting-resources.json

wait "$sanitizer_pid" || sanitizer_failed
trap - EXIT
junits+=("${sanitizer_junits[@]}")
echo "The sanitizer half: $(grep -c '^\[' "$sanitizer_log") build steps, output in $sanitizer_log"

# One closing line over the three builds: passed, failed and skipped tests.
# Under CI (CI=true) a test skipped for any reason but absent standards test
# data fails the run.
python3 scripts/test_summary.py "${junits[@]}"
