#!/bin/sh
# korvex-firmware against the kernel's printer driver, run inside usbvm as the host command while
# usbvm_rebooting_printer plays the printer on the gadget side: list, id (also saved into a
# folder) and upgrade --wait on /dev/usb/lp0, then id once more. The firmware is a raw image of no
# round size, made here; the printer's report of what it received must match it by size and
# SHA-256, and the upgrade must report the version the printer comes back with.
#
#   korvex-firmware-run.sh PROGRAM REPORT SERIAL
#
# PROGRAM: korvex-firmware; REPORT: the file the printer writes after each image; SERIAL: the
# serial number both the USB device and the printer's identity carry.
set -u
[ $# -eq 3 ] || { echo "usage: $0 PROGRAM REPORT SERIAL" >&2; exit 2; }
program=$1
report=$2
serial=$3
# The printer starts with this version and comes back from its restart with the next one.
before=V2.0.17
after=V2.0.18

work=/run/korvex-firmware-run
rm -rf "$work"
mkdir -p "$work/ids"
failures=0

# check CONDITION-STATUS WHAT [DETAIL]
check() {
    if [ "$1" -eq 0 ]; then
        echo "ok   $2"
    else
        echo "FAIL $2${3:+: $3}"
        failures=$((failures + 1))
    fi
}

# korvex NAME ARGUMENTS...: runs the program, output in $work/NAME.out and .err, exit code in rc.
# The log lines are shown when it fails.
korvex() {
    name=$1
    shift
    rc=0
    "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
    [ "$rc" -eq 0 ] || sed "s/^/    $name: /" "$work/$name.err"
}

# field NAME EXPRESSION: EXPRESSION over the JSON document d that NAME printed.
field() {
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' \
        "$work/$1.out" "$2" 2>/dev/null
}

korvex list list --json
check "$rc" "list --json exits with 0" "$rc"
found=$(field list '"%d %s %s" % (len(d), d[0]["kind"], d[0]["serial"])')
check "$([ "$found" = "1 printer $serial" ]; echo $?)" "list finds the printer in the real sysfs" \
    "$found"
path=$(field list 'd[0]["path"]')
case $path in
    /dev/usb/lp*) status=0 ;;
    *) status=1 ;;
esac
check $status "list gives the printer's usblp node" "$path"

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

[ $failures -eq 0 ]
