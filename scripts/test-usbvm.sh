#!/usr/bin/env bash
# Runs the USB link against the kernel's own printer driver inside a small VM (usbvm): discovery
# in the real sysfs, the vendor and boot-loader checks, an exchange both ways, a refused second
# open and an unplug during a transfer. Skips with a message when the VM cannot run here.
# Uses the build folder KORVEX_BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KORVEX_BUILD_DIR:-build}
usbvm=${USBVM:-/work/shared/usbvm/usbvm}

skip() {
  echo "test-usbvm: SKIPPED: $*"
  exit 0
}
[ -x "$usbvm" ] || skip "the usbvm harness is not at $usbvm"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
"$usbvm" prepare -q >/dev/null 2>&1 || skip "usbvm could not prepare its kernel (offline, or not root?)"

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --target usbvm_link_test
program=$(cd "$dir/tests/usbvm" && pwd)/usbvm_link_test

status=0
run() {
  local name=$1
  shift
  echo "-- $name"
  local rc=0
  "$usbvm" run -q --copy "$program" --cmd-timeout 90 --timeout 150 "$@" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "test-usbvm: $name FAILED (exit code $rc)"
    status=1
  fi
}

product="Virtual Laser"
run "printer" --vid 232b --pid 4a10 --product "$product" \
  --gadget "$program gadget" --grace 3 \
  --host "$program host printer '$product'"
run "boot-loader" --vid 1286 --pid 0ec2 --gadget-wait 0 --host "$program host bootloader"
run "another vendor" --vid 04b8 --pid 0ec2 --gadget-wait 0 --host "$program host foreign"

[ $status -eq 0 ] && echo "test-usbvm: passed" || echo "test-usbvm: FAILED"
exit $status
