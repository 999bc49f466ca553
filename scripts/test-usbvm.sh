#!/usr/bin/env bash
# Runs the USB link against the kernel's own printer driver inside a small VM (usbvm): discovery
# in the real sysfs, the vendor and boot-loader checks, an exchange both ways, a refused second
# open and an unplug during a transfer; then firmware images sent by the program's sender
# thread, checked by size and SHA-256 on the printer's side; then korvex-firmware's list, id and
# upgrade --wait, the printer restarting on the bus with a new version; the link, a firmware
# transfer and korvex-firmware once more through libusb, with the printer driver unbound from the
# printer's interface; the bus recorded while the sender joins its blocks into larger writes.
# Skips with a message when the VM cannot run here.
# Uses the build folder KORVEX_BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KORVEX_BUILD_DIR:-build}
# The harness sits beside the project: <project>/../shared/usbvm (USBVM overrides it).
usbvm=${USBVM:-$(cd .. && pwd)/shared/usbvm/usbvm}

skip() {
  echo "test-usbvm: SKIPPED: $*"
  exit 0
}
[ -x "$usbvm" ] || skip "the usbvm harness is not at $usbvm"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
"$usbvm" prepare -q >/dev/null 2>&1 || skip "usbvm could not prepare its kernel (offline, or not root?)"

# With the tests brought in: a build folder that scripts/run.sh made leaves them out.
scripts/build.sh "$dir" -DKORVEX_BUILD_TESTS=ON --target usbvm_link_test \
  --target usbvm_transfer_test --target usbvm_image_counter --target usbvm_rebooting_printer
programs=$(cd "$dir/tests/usbvm" && pwd)
program=$programs/usbvm_link_test

status=0
# run NAME usbvm-options...: one boot; the options name the programs to copy into the VM.
run() {
  local name=$1
  shift
  echo "-- $name"
  local rc=0
  "$usbvm" run -q --cmd-timeout 90 --timeout 150 "$@" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "test-usbvm: $name FAILED (exit code $rc)"
    status=1
  fi
}

product="Virtual Laser"
run "printer" --copy "$program" --vid 232b --pid 4a10 --product "$product" \
  --gadget "$program gadget" --grace 3 \
  --host "$program host printer '$product'"
run "boot-loader" --copy "$program" --vid 1286 --pid 0ec2 --gadget-wait 0 \
  --host "$program host bootloader"
run "another vendor" --copy "$program" --vid 04b8 --pid 0ec2 --gadget-wait 0 \
  --host "$program host foreign"
# The same printer without its printer node: the printer driver is unbound from the interface
# (as when a program detached it), and the link goes through libusb.
unbind="echo 1-1:1.0 > /sys/bus/usb/drivers/usblp/unbind"
run "printer through libusb" --copy "$program" --vid 232b --pid 4a10 --product "$product" \
  --gadget "$program gadget" --grace 3 \
  --host "$unbind && $program host libusb '$product'"

# Firmware images sent by the sender thread, checked on the printer's side. A whole block is four
# full USB packets, and the gadget passes data on only when an 8 KiB request fills up or a short
# packet ends it: one image ends with a short block, as real images usually do; the other is
# whole blocks off an 8 KiB boundary, whose tail only the host's next short packet (its query
# byte) brings to the printer side.
sizes="$((512 * 2048 + 100)) $((127 * 2048))"
run "firmware transfer" --copy "$programs/usbvm_transfer_test" \
  --copy "$programs/usbvm_image_counter" --gadget "$programs/usbvm_image_counter $sizes" \
  --grace 3 --host "$programs/usbvm_transfer_test $sizes"
run "firmware transfer through libusb" --copy "$programs/usbvm_transfer_test" \
  --copy "$programs/usbvm_image_counter" --gadget "$programs/usbvm_image_counter $sizes" \
  --grace 3 --host "$unbind && $programs/usbvm_transfer_test $sizes"

# The wire: the same image in 2048-byte writes and in the sender's joined writes, through the
# driver and through libusb, recorded with usbmon: the same bytes arrive, and no OUT transfer but
# an image's last ends with a short packet.
wire_size=$((300 * 2048 + 700))
run "the wire with joined writes" --copy "$programs/usbvm_transfer_test" \
  --copy "$programs/usbvm_image_counter" --copy "$PWD/tests/usbvm/wire-check.sh" \
  --gadget "$programs/usbvm_image_counter $wire_size $wire_size $wire_size" --grace 3 \
  --host "sh $PWD/tests/usbvm/wire-check.sh $programs/usbvm_transfer_test $wire_size"

# korvex-firmware on the real driver: list, id and upgrade --wait. After the image the printer's
# side unbinds the gadget from its controller and binds it again, as a printer restarting with
# its new firmware leaves the bus and comes back, and reports the next version from then on.
if ninja -C "$dir" -t query korvex-firmware >/dev/null 2>&1; then
  cmake --build "$dir" --target korvex-firmware
  cli=$(cd "$dir" && pwd)/korvex-firmware
  script=$PWD/tests/usbvm/korvex-firmware-run.sh
  checks=$PWD/tests/usbvm/cli-checks.sh
  serial=VKX2500123
  run "korvex-firmware" --copy "$cli" --copy "$programs/usbvm_rebooting_printer" --copy "$script" \
    --copy "$checks" --vid 232b --pid 4a10 --serial "$serial" --product "$product" \
    --gadget "$programs/usbvm_rebooting_printer /run/korvex-printer.report" --grace 3 \
    --host "sh $script $cli /run/korvex-printer.report $serial"
  run "korvex-firmware through libusb" --copy "$cli" --copy "$programs/usbvm_rebooting_printer" \
    --copy "$script" --copy "$checks" --copy "$program" --vid 232b --pid 4a10 --serial "$serial" \
    --product "$product" \
    --gadget "$programs/usbvm_rebooting_printer /run/korvex-printer.report" --grace 3 \
    --host "sh $script $cli /run/korvex-printer.report $serial $program"
else
  echo "-- korvex-firmware: SKIPPED: $dir has no korvex-firmware to build"
fi

# korvex-firmware on two printers at once, each on a bus of its own: inventory and upgrade --all
# through the printer driver, the second printer unplugged during a second upgrade --all; then
# upgrade --all through libusb, with the driver unbound from both printers' interfaces.
if ninja -C "$dir" -t query korvex-firmware >/dev/null 2>&1; then
  cmake --build "$dir" --target korvex-firmware --target usbvm_printer_fleet
  cli=$(cd "$dir" && pwd)/korvex-firmware
  fleet=$(cd "$dir/tests/usbvm" && pwd)/usbvm_printer_fleet
  script=$PWD/tests/usbvm/korvex-firmware-fleet.sh
  checks=$PWD/tests/usbvm/cli-checks.sh
  for way in "" libusb; do
    run "korvex-firmware on two printers${way:+ through $way}" --printers 2 \
      --serial VKX2500201 --serial VKX2500202 --product "Virtual Laser" \
      --copy "$cli" --copy "$fleet" --copy "$script" --copy "$checks" --grace 3 \
      --gadget "$fleet /run VKX2500201 VKX2500202" \
      --host "sh $script $cli /run VKX2500201 VKX2500202 $way"
  done
else
  echo "-- korvex-firmware on two printers: SKIPPED: $dir has no korvex-firmware to build"
fi

[ $status -eq 0 ] && echo "test-usbvm: passed" || echo "test-usbvm: FAILED"
exit $status
