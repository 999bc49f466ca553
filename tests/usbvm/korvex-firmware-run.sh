#!/bin/sh
# korvex-firmware against the kernel's printer driver, run inside usbvm as the host command while
# usbvm_rebooting_printer plays the printer on the gadget side: list, id (also saved into a
# folder) and upgrade --wait on /dev/usb/lp0, then id once more. The firmware is a raw image of no
# round size, made here; the printer's report of what it received must match it by size and
# SHA-256, the upgrade must report the version the printer comes back with, and the upgrade
# history must hold the verified upgrade with the file's checksum.
#
#   korvex-firmware-run.sh PROGRAM REPORT SERIAL [HOLDER]
#
# PROGRAM: korvex-firmware; REPORT: the file the printer writes after each image; SERIAL: the
# serial number both the USB device and the printer's identity carry. With HOLDER (a program
# that holds the printer until the file named after it is removed) the printer driver is first
# unbound from the printer's interface: list, id and the upgrade then go through libusb, and
# while HOLDER holds the printer id must say so and fail. The printer comes back from its
# restart with the printer driver bound again, so the last id goes through its node.
set -u
[ $# -eq 3 ] || [ $# -eq 4 ] || { echo "usage: $0 PROGRAM REPORT SERIAL [HOLDER]" >&2; exit 2; }
program=$1
report=$2
serial=$3
holder=${4:-}
# The printer starts with this version and comes back from its restart with the next one.
before=V2.0.17
after=V2.0.18

work=/run/korvex-firmware-run
rm -rf "$work"
mkdir -p "$work/ids"
# The upgrade history goes here, not into the VM user's home.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
# shellcheck source=tests/usbvm/cli-checks.sh
. "$(dirname "$0")/cli-checks.sh"

# field NAME EXPRESSION: EXPRESSION over the JSON document d that NAME printed.
field() {
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' \
        "$work/$1.out" "$2" 2>/dev/null
}

if [ -n "$holder" ]; then
    status=0
    echo 1-1:1.0 >/sys/bus/usb/drivers/usblp/unbind || status=1
    check $status "the printer driver lets go of the printer's interface"
fi

korvex list list --json
check "$rc" "list --json exits with 0" "$rc"
found=$(field list '"%d %s %s" % (len(d), d[0]["kind"], d[0]["serial"])')
check "$([ "$found" = "1 printer $serial" ]; echo $?)" "list finds the printer in the real sysfs" \
    "$found"
path=$(field list 'd[0]["path"] + " " + d[0]["state"]')
if [ -n "$holder" ]; then
    case $path in
        "usb:1-1 libusb") status=0 ;;
        *) status=1 ;;
    esac
    check $status "list gives the printer's USB device, to be reached through libusb" "$path"
else
    case $path in
        "/dev/usb/lp"*" node") status=0 ;;
        *) status=1 ;;
    esac
    check $status "list gives the printer's usblp node" "$path"
fi

korvex id id --json
check "$rc" "id --json exits with 0" "$rc"
identity=$(field id 'd["identity"]')
found=$(field id 'd["serialNumber"] + " " + d["firmwareVersion"]')
check "$([ -n "$identity" ] && [ "$found" = "$serial $before" ]; echo $?)" \
    "id reads the identity" "$found, $identity"

korvex saved id --save-dir "$work/ids"
saved=$work/ids/KorvexID_$serial.txt
check "$([ "$rc" -eq 0 ] && grep -qF "$identity" "$saved" 2>/dev/null; echo $?)" \
    "id --save-dir writes the identity text to KorvexID_$serial.txt" "exit code $rc"

if [ -n "$holder" ]; then
    flag=$work/holding
    "$holder" host hold "$flag" &
    holding=$!
    for _ in $(seq 100); do
        [ -f "$flag" ] && break
        sleep 0.1
    done
    korvex held id
    status=1
    [ "$rc" -eq 5 ] && grep -q "is held by another program through libusb" "$work/held.err" && status=0
    check $status "id while another program holds the printer says so and exits with 5" \
        "exit code $rc, $(tail -n 1 "$work/held.err")"
    rm -f "$flag"
    wait "$holding"
    check $? "the other program let go of the printer"
fi

image=$work/P2500.bin
head -c $((150 * 2048 + 100)) /dev/urandom >"$image"
korvex upgrade upgrade "$image" --wait=60
check "$rc" "upgrade --wait exits with 0" "$rc"
expected=$(printf 'Firmware before: %s\nFirmware now: %s' "$before" "$after")
check "$([ "$(cat "$work/upgrade.out")" = "$expected" ]; echo $?)" \
    "upgrade --wait reports the version before and the new one" "$(cat "$work/upgrade.out")"
sent="size=$(wc -c <"$image") sha256=$(sha256sum "$image" | cut -d' ' -f1)"
received=$(tail -n 1 "$report" 2>/dev/null)
check "$([ "$received" = "$sent" ]; echo $?)" "the printer received the image whole" \
    "sent $sent, received ${received:-nothing}"

korvex again id --json
found=$(field again 'd["firmwareVersion"]')
check "$([ "$rc" -eq 0 ] && [ "$found" = "$after" ]; echo $?)" \
    "id after the restart reads the new version" "exit code $rc, $found"

korvex history history --json
recorded=$(field history '"%d %s %s %s %s %d" % (len(d), d[-1]["outcome"], d[-1]["firmwareBefore"],
    d[-1]["firmwareAfter"], d[-1]["sha256"], d[-1]["sentBytes"])')
expected="1 verified $before $after $(sha256sum "$image" | cut -d' ' -f1) $(wc -c <"$image")"
check "$([ "$rc" -eq 0 ] && [ "$recorded" = "$expected" ]; echo $?)" \
    "the history holds the verified upgrade with the file's checksum" \
    "exit code $rc, $recorded"

[ $failures -eq 0 ]
