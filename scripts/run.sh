#!/usr/bin/env bash
# Builds calvorn and runs the server in the foreground in its own working
# directory (./run, or the directory given as the first argument) through
# scripts/serve.sh, which the tests run on the build they made.  Further
# arguments go to the server; the web port is 8080 unless CALVORN_HTTP_PORT
# names another, the secure web port 8443 unless CALVORN_HTTPS_PORT names
# another (the settings file may name more ports).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Line tables only (-g1), as the test command builds: the same program,
# readable backtraces, and a first build that takes a fifth less processor
# time than with full debug information (docs/development.md, "Build
# options").
scripts/configure.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build/release -j "$(nproc)" --target calvorn
exec scripts/serve.sh "$@"
