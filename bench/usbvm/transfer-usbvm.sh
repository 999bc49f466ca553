#!/usr/bin/env bash
# Times the program's firmware sender against dd bs=128K (the baseline) and dd bs=2048 through the
# kernel's own printer driver, inside a small VM (usbvm): one boot, several rounds in rotated
# order, median and least of the per-round ratios. The sender runs with its own writes, with them
# capped at 8 KiB and at 128 KiB, with its window hidden, without thread and window, and once more
# through libusb, with the printer driver unbound for that run; for each sender way it also prints
# the processor seconds of the window's thread and of the whole process. Then the sender with its
# window runs once more against dd bs=128K and against itself with the window hidden, on pairs of
# runs back to back in alternating order (median ratio and its 95 % interval). The printer's side
# of the USB printer gadget is a plain reader. Targets (medians):
# the sender through the driver at most 1.10 times dd bs=128K, through libusb at most 1.00 times.
#
#   bench/usbvm/transfer-usbvm.sh [rounds] [image MiB ...]     (default: 9 rounds of 8 and 32 MiB)
#
# Uses the build folder KORVEX_BUILD_DIR (default: build). Figures under emulation mean something
# only as ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${KORVEX_BUILD_DIR:-build}
# The harness sits beside the project: <project>/../shared/usbvm (USBVM overrides it).
usbvm=${USBVM:-$(cd .. && pwd)/shared/usbvm/usbvm}
rounds=${1:-9}
shift || true
sizes=${*:-8 32}

unavailable() {
  echo "transfer-usbvm: cannot run: $*" >&2
  exit 2
}
[ -x "$usbvm" ] || unavailable "the usbvm harness is not at $usbvm"
command -v qemu-system-x86_64 >/dev/null || unavailable "qemu-system-x86_64 is not installed"
"$usbvm" prepare -q >/dev/null 2>&1 || unavailable "usbvm could not prepare its kernel"

# With the benchmarks brought in: a build folder that scripts/run.sh made leaves them out.
scripts/build.sh "$dir" -DKORVEX_BUILD_BENCH=ON --target usbvm_transfer_bench >/dev/null
program=$(cd "$dir/bench/usbvm" && pwd)/usbvm_transfer_bench

# The gadget passes data on in 8 KiB requests, which it queues only while someone reads: cat
# keeps reading for the whole boot and is killed when the host's command has ended.
exec "$usbvm" run -q --cmd-timeout 1500 --timeout 1600 --copy "$program" --grace 1 \
  --gadget 'exec cat /dev/g_printer0 >/dev/null' \
  --host "$program $rounds $sizes"
