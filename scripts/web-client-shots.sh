#!/usr/bin/env bash
# Runs the browser client's suites (ctest -R app_client_) in a build folder
# and keeps their screenshots in build/web-client-shots/SUITE/ (NAME-1280.png
# and NAME-390.png of every `look`), then fails when a screen of the menu
# (a route with a module, client/src/*/menu.js) left no screenshot at both
# widths.  Each suite's looks.txt names the page and route of every look.
#
#   scripts/web-client-shots.sh [--docs] [BUILD_DIR]   (default build/release,
#                                                      or CALVORN_BUILD_DIR)
#
# With --docs it then writes docs/web-client/ROUTE.png afresh, one per
# screen: its screenshot at 1280 px (of the look named as the route when
# there is one, else the first found), reduced to 128 colours; one still
# above 150 KB is left out and named (docs/web-client.md points to this
# command for it).
#
# The build folder must be built (the suites need the server and
# client_tests).  Not part of the test command: the suites run there
# anyway, without keeping screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="/usr/bin:/bin:$PATH"
root=$PWD
docs=
if [ "${1:-}" = --docs ]; then
  docs=yes
  shift
fi
build=${1:-${CALVORN_BUILD_DIR:-build/release}}
shots=$root/build/web-client-shots
[ -f "$build/CTestTestfile.cmake" ] || { echo "web-client-shots: $build is no configured build folder" >&2; exit 2; }

rm -rf "$shots"
mkdir -p "$shots"
status=0
(cd "$build" && CALVORN_CLIENT_SHOTS="$shots" ctest -R app_client_ --no-tests=error -j "${JOBS:-4}" --output-on-failure) || status=$?

# The screens: every route whose entry opens a module; the start entry's
# route also stands for a page's start ("" in looks.txt).
mapfile -t routes < <(node --input-type=module -e '
  const { entries } = await import(process.argv[1]);
  const home = entries.find((e) => e.home && e.module);
  for (const r of new Set(entries.filter((e) => e.module).map((e) => e.route))) console.log(r === home?.route ? r + " home" : r);
' "$root/client/src/shell/registry.js")

missing=()
declare -A picked
for line in "${routes[@]}"; do
  read -r route home <<<"$line"
  found=
  while IFS=$'\t' read -r dir name; do
    [ -f "$dir/$name-1280.png" ] && [ -f "$dir/$name-390.png" ] || continue
    [ -z "$found" ] || [ "$name" = "$route" ] && picked[$route]=$dir/$name-1280.png
    found=yes
  done < <(find "$shots" -name looks.txt -exec awk -F'\t' -v r="$route" -v h="${home:-}" '
    $2 ~ /_index\.htm$/ && ($3 == r || ($3 == "" && h != "")) { d = FILENAME; sub(/\/[^\/]*$/, "", d); print d "\t" $1 }' {} + | sort)
  [ -n "$found" ] || missing+=("$route")
done

if [ -n "$docs" ]; then
  rm -f "$root"/docs/web-client/*.png
  mkdir -p "$root/docs/web-client"
  for route in "${!picked[@]}"; do
    /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").quantize(colors=128).save(sys.argv[2], optimize=True)' \
      "${picked[$route]}" "$root/docs/web-client/$route.png"
    if [ "$(stat -c %s "$root/docs/web-client/$route.png")" -gt 153600 ]; then
      rm "$root/docs/web-client/$route.png"
      echo "web-client-shots: the screenshot of $route is above 150 KB; left out of docs/web-client" >&2
    fi
  done
  echo "screenshots of ${#picked[@]} screens in docs/web-client"
fi

echo "screenshots in $shots"
if [ ${#missing[@]} -gt 0 ]; then
  echo "web-client-shots: no screenshot at 1280 and 390 px of: ${missing[*]}" >&2
  status=1
fi
[ "$status" -eq 0 ] || echo "web-client-shots: failed" >&2
exit "$status"
