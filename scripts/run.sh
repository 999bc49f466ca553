#!/usr/bin/env bash
# Sets everything up, builds and starts the program; arguments are passed on.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
echo "Building the program (the first build takes a few minutes)..." >&2
"$here/build.sh" build --target KorvexFirmwareUpgrade >&2
exec "$here/../build/KorvexFirmwareUpgrade" "$@"
