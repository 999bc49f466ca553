#!/usr/bin/env bash
# Each way of the program's USB link against the most the same emulated bus gives, inside a small
# VM (usbvm), every figure paired with its baseline on one boot (see UsbvmLinkBench.cpp):
#
#   bench/usbvm/link-usbvm.sh libusb [rounds] [image MiB]     (default: 7 rounds of 32 MiB)
#       the firmware sender through libusb against bare libusb with 2, 4 and 8 transfers of
#       64 KiB on their way; target: the sender at least 0.90 of the best of them
#   bench/usbvm/link-usbvm.sh exchange [pairs] [exchanges]    (default: 21 pairs of 200)
#       one query and its answer through the printer node against a bare write and blocking
#       reads of the same bytes; target: at most 1.5 times
#
# Uses the build folder KORVEX_BUILD_DIR (default: build). Figures under emulation mean something
# only as ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${KORVEX_BUILD_DIR:-build}
# The harness sits beside the project: <project>/../shared/usbvm (USBVM overrides it).
usbvm=${USBVM:-$(cd .. && pwd)/shared/usbvm/usbvm}
way=${1:-}

unavailable() {
  echo "link-usbvm: cannot run: $*" >&2
  exit 2
}
case $way in
  libusb | exchange) shift ;;
  *) unavailable "usage: $0 libusb [rounds] [image MiB] | exchange [pairs] [exchanges]" ;;
esac
[ -x "$usbvm" ] || unavailable "the usbvm harness is not at $usbvm"
command -v qemu-system-x86_64 >/dev/null || unavailable "qemu-system-x86_64 is not installed"
"$usbvm" prepare -q >/dev/null 2>&1 || unavailable "usbvm could not prepare its kernel"

# With the benchmarks brought in: a build folder that scripts/run.sh made leaves them out.
scripts/build.sh "$dir" -DKORVEX_BUILD_BENCH=ON --target usbvm_link_bench >/dev/null
program=$(cd "$dir/bench/usbvm" && pwd)/usbvm_link_bench

if [ "$way" = libusb ]; then
  # The gadget passes data on only while someone reads: cat reads for the whole boot.
  gadget='exec cat /dev/g_printer0 >/dev/null'
else
  gadget="exec $program responder"
fi
exec "$usbvm" run -q --cmd-timeout 1500 --timeout 1600 --copy "$program" --grace 1 \
  --gadget "$gadget" --host "$program $way $*"
