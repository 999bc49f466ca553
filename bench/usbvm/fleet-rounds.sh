#!/bin/sh
# Runs inside the usbvm VM as the host's command (see fleet-usbvm.sh), with usbvm_printer_fleet
# playing both printers: times one `korvex-firmware upgrade IMAGE --all` into both printers'
# nodes against two `dd bs=128K` run at once into the same nodes (the baseline), in pairs back to
# back, the order alternating from one round to the next. Both are timed from their start to the
# end of the last process, as a technician waits for them. After every run both printers' reports
# must show the image arrived whole (size and SHA-256), and the next run waits for them.
# For where the time goes, each round also times the program's start (--version), inventory (the
# start and both printers' first exchanges) and, in one more upgrade --all, the time until both
# printers' transfers have begun (their "Sending data has started." lines): what comes before
# the first block, the firmware file's loading and checksum included.
#
#   fleet-rounds.sh PROGRAM FOLDER ROUNDS MIB SERIAL1 SERIAL2
set -u
[ $# -eq 6 ] || { echo "usage: $0 PROGRAM FOLDER ROUNDS MIB SERIAL1 SERIAL2" >&2; exit 2; }
program=$1
folder=$2
rounds=$3
mib=$4
serials="$5 $6"
target=1.10

work=/run/korvex-fleet-bench
rm -rf "$work"
mkdir -p "$work"
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
image=$work/image.bin
head -c $((mib * 1048576)) /dev/urandom >"$image"
sent="size=$((mib * 1048576)) sha256=$(sha256sum "$image" | cut -d' ' -f1)"
nodes=$(ls /dev/usb/lp*)
images=0

fail() {
    echo "fleet-rounds: $*" >&2
    exit 1
}

now() {
    date +%s.%N
}

# arrived: waits until each printer has reported one more image, which must be the one sent.
arrived() {
    images=$((images + 1))
    for serial in $serials; do
        line=
        for _ in $(seq 300); do
            line=$(sed -n "${images}p" "$folder/$serial.report" 2>/dev/null)
            [ -n "$line" ] && break
            sleep 0.1
        done
        [ "$line" = "$sent" ] || fail "printer $serial received ${line:-nothing}, not $sent"
    done
}

# upgrade: seconds for one upgrade --all into both printers.
upgrade() {
    start=$(now)
    "$program" upgrade "$image" --all >"$work/upgrade.out" 2>"$work/upgrade.err" ||
        fail "upgrade --all failed: $(cat "$work/upgrade.err")"
    end=$(now)
    arrived
    echo "$end - $start" | bc
}

# baseline: seconds for dd bs=128K into both nodes at once.
baseline() {
    start=$(now)
    pids=
    for node in $nodes; do
        dd if="$image" of="$node" bs=128K 2>"$work/dd.err" &
        pids="$pids $!"
    done
    for pid in $pids; do
        wait "$pid" || fail "dd failed: $(cat "$work/dd.err")"
    done
    end=$(now)
    arrived
    echo "$end - $start" | bc
}

# first_block: seconds from the start of an upgrade --all until both transfers have begun.
first_block() {
    start=$(now)
    begun=$("$program" upgrade "$image" --all 2>&1 >/dev/null | {
        count=0
        while IFS= read -r line; do
            case $line in
                *"Sending data has started."*)
                    count=$((count + 1))
                    [ $count -eq 2 ] && now
                    ;;
            esac
        done
    })
    arrived
    [ -n "$begun" ] || fail "upgrade --all did not start both transfers"
    echo "$begun - $start" | bc
}

# timed COMMAND...: seconds for one run of a program that sends no image.
timed() {
    start=$(now)
    "$@" >/dev/null 2>&1 || fail "$* failed"
    end=$(now)
    echo "$end - $start" | bc
}

[ "$(echo "$nodes" | wc -w)" -eq 2 ] || fail "two printer nodes expected, found: $nodes"
# One of each first, not timed: the program's files come into the page cache.
upgrade >/dev/null
baseline >/dev/null

echo "$mib MiB into each of two printers at once, $rounds paired rounds (seconds)"
printf '%-6s %10s %10s %8s %10s %10s %12s\n' round upgrade "dd 128K" ratio start inventory \
    "first block"
: >"$work/rounds"
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
        figure=$(upgrade)
        base=$(baseline)
    else
        base=$(baseline)
        figure=$(upgrade)
    fi
    start=$(timed "$program" --version)
    inventory=$(timed "$program" inventory)
    begun=$(first_block)
    echo "$figure $base $start $inventory $begun" >>"$work/rounds"
    printf '%-6s %10.3f %10.3f %8.3f %10.3f %10.3f %12.3f\n' "$round" "$figure" "$base" \
        "$(echo "$figure / $base" | bc -l)" "$start" "$inventory" "$begun"
done

python3 - "$work/rounds" "$target" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
target = float(sys.argv[2])
median = lambda column: statistics.median(row[column] for row in rows)
ratio = statistics.median(row[0] / row[1] for row in rows)
print("upgrade --all (figure): median %.3f s; two dd bs=128K at once (baseline): median %.3f s"
      % (median(0), median(1)))
print("program start: median %.3f s; inventory of both: median %.3f s; both transfers begun: "
      "median %.3f s after the start" % (median(2), median(3), median(4)))
# The first block's time comes from a run of its own: the transfer's part is an estimate.
print("upgrade --all after both transfers have begun / dd bs=128K: median ratio %.3f"
      % statistics.median((row[0] - row[4]) / row[1] for row in rows))
print("upgrade --all / dd bs=128K: median ratio %.3f, min %.3f, max %.3f over %d paired rounds; "
      "target <= %.2f (median): %s" % (ratio, min(r[0] / r[1] for r in rows),
                                        max(r[0] / r[1] for r in rows), len(rows), target,
                                        "met" if ratio <= target else "NOT met"))
EOF
