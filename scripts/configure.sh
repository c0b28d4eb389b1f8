#!/usr/bin/env bash
# configure.sh DIR cmake-options...: configures the build folder DIR with
# Ninja.  A folder configured earlier with another generator is started
# afresh (CMake refuses to switch generators in place).
set -euo pipefail
dir=$1
shift
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
