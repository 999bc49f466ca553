#!/bin/sh
# korvex-firmware on two printers at once against the kernel's printer driver, run inside usbvm
# (--printers 2) as the host command while usbvm_printer_fleet plays both printers on the gadget
# side: inventory --json reads both, one upgrade --all sends a raw image of no round size to both,
# each printer's report of what it received must match the file by size and SHA-256. Then a
# second upgrade --all, during which the second printer is unplugged well into its transfer: the
# first still receives the whole image, the second is named as failed and the run exits with 8.
#
#   korvex-firmware-fleet.sh PROGRAM FOLDER SERIAL1 SERIAL2 [libusb]
#
# PROGRAM: korvex-firmware; FOLDER: where printer SERIAL writes SERIAL.report; SERIAL1, SERIAL2:
# the serial numbers the USB devices and the printers' identities carry, in bus order. With
# libusb the printer driver is first unbound from both printers' interfaces, inventory and one
# upgrade --all go through libusb, and no printer is unplugged.
set -u
[ $# -eq 4 ] || [ $# -eq 5 ] || {
    echo "usage: $0 PROGRAM FOLDER SERIAL1 SERIAL2 [libusb]" >&2
    exit 2
}
program=$1
folder=$2
serial1=$3
serial2=$4
libusb=${5:-}

work=/run/korvex-firmware-fleet
rm -rf "$work"
mkdir -p "$work"
# The upgrade history goes here, not into the VM user's home.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
# shellcheck source=tests/usbvm/cli-checks.sh
. "$(dirname "$0")/cli-checks.sh"

# field NAME EXPRESSION [SERIAL...]: EXPRESSION over the JSON document d that NAME printed, where
# p(K) is the entry of the printer with the K-th SERIAL as its USB serial number.
field() {
    document=$work/$1.out
    expression=$2
    shift 2
    python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
def p(k):
    entries = d["printers"] if isinstance(d, dict) else d
    return next(e for e in entries if e["usbSerial"] == sys.argv[3 + k])
print(eval(sys.argv[2]))' "$document" "$expression" "$@" 2>/dev/null
}

# reported SERIAL LINE: the LINE-th line of that printer's report, once it is there (the printer
# writes it a second after the last byte has arrived).
reported() {
    for _ in $(seq 300); do
        line=$(sed -n "$2p" "$folder/$1.report" 2>/dev/null)
        [ -n "$line" ] && break
        sleep 0.1
    done
    echo "$line"
}

# image NAME BYTES: a raw image of random bytes; its summary as the printers report it in $sent.
image() {
    head -c "$2" /dev/urandom >"$work/$1"
    sent="size=$2 sha256=$(sha256sum "$work/$1" | cut -d' ' -f1)"
}

if [ -n "$libusb" ]; then
    status=0
    for interface in 1-1:1.0 2-1:1.0; do
        echo "$interface" >/sys/bus/usb/drivers/usblp/unbind || status=1
    done
    check $status "the printer driver lets go of both printers' interfaces"
fi

korvex inventory inventory --json
found=$(field inventory '" ".join("%s=%s/%s/%s" % (e["usbSerial"], e["serialNumber"], e["outcome"],
    e["state"]) for e in d)')
state=node
[ -n "$libusb" ] && state=libusb
expected="$serial1=$serial1/read/$state $serial2=$serial2/read/$state"
check "$([ "$rc" -eq 0 ] && [ "$found" = "$expected" ]; echo $?)" \
    "inventory --json reads both printers' identities" "exit code $rc, $found"

# Both printers take the same image at once; each must receive it whole.
size=$((3 * 1048576 + 1234))
image small.bin "$size"
korvex upgrade upgrade "$work/small.bin" --all --json
found=$(field upgrade '"%d %s/%d %s/%d" % (d["exitStatus"], p(0)["outcome"], p(0)["sentBytes"],
    p(1)["outcome"], p(1)["sentBytes"])' "$serial1" "$serial2")
check "$([ "$rc" -eq 0 ] && [ "$found" = "0 completed/$size completed/$size" ]; echo $?)" \
    "upgrade --all --json sends the image to both and exits with 0" "exit code $rc, $found"
for serial in "$serial1" "$serial2"; do
    received=$(reported "$serial" 1)
    check "$([ "$received" = "$sent" ]; echo $?)" "printer $serial received the image whole" \
        "sent $sent, received ${received:-nothing}"
done

[ -n "$libusb" ] && exit $((failures > 0))

# The second printer leaves the bus once its progress line shows a fifth of the image sent.
size=$((32 * 1048576 + 777))
image large.bin "$size"
"$program" upgrade "$work/large.bin" --all --json >"$work/unplug.out" 2>"$work/unplug.err" &
upgrading=$!
label=$(field inventory 'p(0)["path"]' "$serial2")
unplugged=1
for _ in $(seq 1200); do
    progress=$(sed -n "s|^$label: Progress: [0-9]*%, \([0-9]*\) of [0-9]* bytes.*|\1|p" \
        "$work/unplug.err" | tail -n 1)
    if [ "${progress:-0}" -ge $((size / 5)) ]; then
        gadget=$(echo "$USBVM_GADGETS" | cut -d' ' -f2)
        echo "" >"$gadget/UDC" && unplugged=0
        break
    fi
    kill -0 "$upgrading" 2>/dev/null || break
    sleep 0.05
done
check $unplugged "the second printer is unplugged during its transfer" "at ${progress:-0} bytes"
rc=0
wait "$upgrading" || rc=$?
[ "$rc" -eq 8 ] || sed "s/^/    unplug: /" "$work/unplug.err"
found=$(field unplug '"%d %s/%d %s %d" % (d["exitStatus"], p(0)["outcome"], p(0)["sentBytes"],
    p(1)["outcome"], p(1)["exitStatus"])' "$serial1" "$serial2")
check "$([ "$rc" -eq 8 ] && [ "$found" = "8 completed/$size failed 8" ]; echo $?)" \
    "the upgrade names the unplugged printer failed, the other completed, and exits with 8" \
    "exit code $rc, $found"
stopped=$(field unplug 'p(0)["sentBytes"]' "$serial2")
check "$([ "${stopped:-0}" -gt 1048576 ] && [ "${stopped:-0}" -lt "$size" ]; echo $?)" \
    "the unplugged printer's transfer ended part-way, well past the first MiB" "at ${stopped:-?}"
received=$(reported "$serial1" 2)
check "$([ "$received" = "$sent" ]; echo $?)" \
    "printer $serial1 received the whole image while the other was unplugged" \
    "sent $sent, received ${received:-nothing}"
received=$(reported "$serial2" 2)
case $received in
    "unplugged after "*" bytes") status=0 ;;
    *) status=1 ;;
esac
check $status "printer $serial2 received part of the image before it left the bus" \
    "${received:-nothing}"

[ $failures -eq 0 ]
