#!/usr/bin/env bash
# The first command to run: installs what the build needs, builds the release build
# in build/release (as scripts/test.sh does) and runs the host stand-in,
# palvenworks.palvendeck, for a short show. It starts the renderer the way the host
# application does and leaves a contact sheet, the last frame, a summary and the
# isolation probe's report in ./avatar-output (relative to the folder it is run
# from). Arguments are passed on to the host stand-in (see --help there), for
# example: scripts/run-main.sh --seconds 30 --output /tmp/avatar.
#
# The renderer keeps its files in the data folder of the home folder that the
# password database gives the current user (not $HOME), as it does for the real
# host: running this writes there. The host says where everything went.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)
bash "$repository/scripts/install-deps.sh"

cmake -S "$repository" -B "$repository/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# The host brings the renderer bundle, the sandbox runner and the stream reader.
cmake --build "$repository/build/release" -j "$(nproc)" --target palvendeck_host

status=0
"$repository/build/release/tools/host/palvenworks.palvendeck" --seconds 12 "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The run did not complete (status $status); the error above says why." >&2
fi
exit "$status"
