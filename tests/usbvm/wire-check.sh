#!/bin/sh
# Inside the usbvm VM (host side): the same firmware image sent three times by the program's
# sender, first in 2048-byte writes (as the program wrote before it joined blocks), then in the
# writes it makes now through the printer driver, then through libusb with the driver unbound,
# each time with the bus recorded by usbmon. The printer's side (usbvm_image_counter) checks that
# each image arrived whole and unchanged; this script checks on the bus that every OUT transfer
# of an image but its last is a whole number of 512-byte packets, so no transfer ends early with
# a short packet and the printer sees the same packets in the same order, and that the image's
# transfers add up to its size.
#
#   wire-check.sh TRANSFER-TEST SIZE
set -eu
test_program=$1
size=$2
monitor=/sys/kernel/debug/usb/usbmon/1u
status=0

# record NAME COMMAND...: runs the sender with usbmon recording the bus into /tmp/NAME.mon.
record() {
  name=$1
  shift
  cat "$monitor" >"/tmp/$name.mon" &
  reader=$!
  sleep 0.3
  "$@" "$size" || status=1
  sleep 0.5
  kill "$reader"
}

record old env KORVEX_BLOCK_WRITE_BYTES=2048 "$test_program"
record node "$test_program"
echo 1-1:1.0 >/sys/bus/usb/drivers/usblp/unbind
record libusb "$test_program"

python3 - "$size" /tmp/old.mon /tmp/node.mon /tmp/libusb.mon <<'PYTHON' || status=1
import sys

size = int(sys.argv[1])
failed = False
for path in sys.argv[2:]:
    name = path.split("/")[-1][:-4]
    lengths = []
    for line in open(path):
        fields = line.split()
        # tag, time, C (completion), Bo:bus:device:endpoint (bulk OUT), status, length, ...
        if len(fields) >= 6 and fields[2] == "C" and fields[3].startswith("Bo:"):
            lengths.append(int(fields[5]))
    # The query byte that asks the printer's side for its summary ends the recording.
    image = lengths[:-1] if lengths and lengths[-1] == 1 else lengths
    short = [i for i, n in enumerate(image[:-1]) if n % 512 != 0]
    ok = sum(image) == size and not short and image and image[-1] > 0
    failed = failed or not ok
    print("%s the wire, %s writes: %d OUT transfers of %s bytes, %d in all%s" % (
        "ok  " if ok else "FAIL", name, len(image),
        "/".join(str(n) for n in sorted(set(image[:-1]), reverse=True)) + " (last %d)" % image[-1]
        if image else "no", sum(image),
        "" if not short else ", a short packet ends transfer %d" % short[0]))
sys.exit(1 if failed else 0)
PYTHON
exit $status
