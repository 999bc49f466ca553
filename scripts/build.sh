#!/usr/bin/env bash
# Configures and builds into a build folder:
#   scripts/build.sh DIR [cmake options ...] [--target TARGET ...]
# A new folder is configured first. CMake options given for an existing folder are applied to it
# (it is configured again), so they are never ignored silently. --target builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a target name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      options+=("$1")
      shift
      ;;
  esac
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
elif [ ${#options[@]} -gt 0 ]; then
  cmake -S . -B "$dir" "${options[@]}"
fi
cmake --build "$dir" "${targets[@]}"
