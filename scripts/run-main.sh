#!/usr/bin/env bash
# The first command to run: installs what the build needs, builds the release build
# in build/release (as scripts/test.sh does) and runs the host stand-in,
# palvenworks.palvendeck, for a short show. It starts the renderer the way the host
# application does and leaves a contact sheet, the last frame and a summary in
# ./avatar-output. Arguments are passed on to the host stand-in (see --help there),
# for example: scripts/run-main.sh --seconds 30 --output /tmp/avatar.
#
# The renderer keeps its files in the data folder of the home folder that the
# password database gives the current user (not $HOME), as it does for the real
# host: running this writes there. The script says where everything went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target palvendeck_host

home=$(getent passwd "$(id -u)" | cut -d: -f6)
cache=${XDG_CACHE_HOME:-}
[[ $cache == /* ]] || cache="$home/.cache"
output="$PWD/avatar-output"
arguments=(--seconds 12 --output "$output" "$@")
# A later --output given to this script wins, as it does for the program.
for ((i = 0; i + 1 < ${#arguments[@]}; i++)); do
  [[ ${arguments[i]} == --output ]] && output=${arguments[i + 1]}
done

status=0
build/release/tools/host/palvenworks.palvendeck "${arguments[@]}" || status=$?

echo
if [ "$status" -eq 0 ]; then
  printf 'Results (contact-sheet.png, last-frame.png, summary.txt, summary.json):\n  %s\n' "$output"
else
  echo "The run did not complete (status $status); the error above says why."
fi
cat <<TEXT
The renderer's data folder (engine logs in Renderer/Logs, temporary files in Renderer/Cache):
  $home/Library/Application Support/Norvi/BrisaneAvatar
The renderer's Metal cache folder:
  $cache/local.norvi.brisane-avatar-renderer
TEXT
exit "$status"
