#!/usr/bin/env bash
# Makes docs/viewer.png: the host stand-in's live viewer (--window) in the middle of a
# show, a screenshot of an Xvfb screen the size of the viewer. Needs a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'kill "${host:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb -displayfd 1 -nolisten tcp -screen 0 512x512x24 >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

"$build/tools/host/palvenworks.palvendeck" --window --seconds 8 --output "$work/out" \
  >/dev/null 2>"$work/host.log" &
host=$!
# Into the first presentation, while the avatar speaks.
until grep -q "presentation 1 " "$work/host.log"; do sleep 0.1; done
sleep 1.5
xwd -root -silent | convert xwd:- docs/viewer.png
wait "$host"
echo "docs/viewer.png written"
