#!/usr/bin/env bash
# Sets everything up, builds and starts the program; arguments are passed on.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" build >/dev/null
exec "$here/../build/KorvexFirmwareUpgrade" "$@"
