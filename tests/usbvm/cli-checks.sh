# shellcheck shell=sh disable=SC2154
# Shared by the usbvm host scripts that run korvex-firmware: a check's line and the count of
# failures, and the program run with its output kept. The sourcing script sets `program` (the
# program to run) and `work` (where the output goes) first, and ends with [ $failures -eq 0 ].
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
