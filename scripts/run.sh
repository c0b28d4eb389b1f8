#!/usr/bin/env bash
# Builds calvorn and runs the server in the foreground in its own working
# directory (./run, or the directory given as the first argument) through
# scripts/serve.sh, which the tests run on the build they made.  Further
# arguments go to the server; the web port is 8080 unless CALVORN_HTTP_PORT
# names another (the settings file may name more ports).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target calvorn
exec scripts/serve.sh "$@"
