#!/usr/bin/env bash
# Sets up what building and running need, builds both programs into build/ and starts the window
# program; arguments are passed on to it. The window program is built first, then the command
# line program korvex-firmware (a few more files on the same libraries), so that both are there
# once the window comes up.
# A new build folder is made without the tests and benchmarks, which need libraries only the test
# command installs; a folder that exists is built as it was configured.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
options=()
[ -f "$here/../build/build.ninja" ] || options=(-DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_BENCH=OFF)
echo "Building the programs (the first build takes a few minutes)..." >&2
"$here/build.sh" build "${options[@]}" --target KorvexFirmwareUpgrade >&2
"$here/build.sh" build --target korvex-firmware >&2
exec "$here/../build/KorvexFirmwareUpgrade" "$@"
