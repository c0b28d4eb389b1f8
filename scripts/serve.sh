#!/usr/bin/env bash
# serve.sh [DIRECTORY [server arguments...]]: the start half of scripts/run.sh.
# Runs the built server (build/release, or the build folder that
# CALVORN_BUILD_DIR names) in the foreground in its working directory (./run
# when none is given; a relative one is taken from the top of the source
# tree) with its web port on CALVORN_HTTP_PORT (8080 by default) and its
# secure web port on CALVORN_HTTPS_PORT (8443 by default).
#
# The server holds its real-time RTP thread to the CPUs of the setting
# affinity_mask, CPU 0 when the setting is empty.  This script writes the
# CPUs it was started on into the settings file first, so that a start under
# taskset or in a container never takes a core it was not given.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CALVORN_BUILD_DIR:-build/release}
workdir=$(realpath -m "${1:-run}")
mkdir -p "$workdir"

# CPUs 0 to 31 of the inherited set (the last group of Cpus_allowed), as the
# decimal mask that the setting takes.
allowed=$(awk '/^Cpus_allowed:/ {print $2}' /proc/self/status)
mask=$((16#${allowed##*,}))
element="<affinity_mask>$mask</affinity_mask>"
settings=$workdir/pbx.xml
# mktemp makes the copy readable by its owner only, as the settings file
# (it holds the database's key) must stay.
tmp=$(mktemp "$workdir/.pbx.xml.XXXXXX")
trap 'rm -f "$tmp"' EXIT
if [ ! -s "$settings" ]; then
  # A first start: the server adds every other setting to this file.
  printf '<?xml version="1.0" encoding="utf-8"?>\r\n<pbx-config>%s</pbx-config>' "$element" >"$tmp"
elif grep -q '<affinity_mask[ >/]' "$settings"; then
  sed -E "s#<affinity_mask( [^>]*)?(/>|>[^<]*</affinity_mask>)#$element#g" "$settings" >"$tmp"
else
  sed "s#</pbx-config>#$element</pbx-config>#" "$settings" >"$tmp"
fi
mv "$tmp" "$settings"
trap - EXIT
exec "$build/app/calvorn" --no-daemon --dir "$workdir" --http-port "${CALVORN_HTTP_PORT:-8080}" \
  --https-port "${CALVORN_HTTPS_PORT:-8443}" "${@:2}"
