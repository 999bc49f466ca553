#!/usr/bin/env bash
# Runs the Ansible example (examples/ansible/korvex-firmware.yml) on this machine, with
# korvex-firmware and two demo printers that keep their firmware versions in a state file: the
# first run must upgrade both printers (changed) and say so in the fleet summary; a second run
# with the same firmware must find both current and send nothing (ok, the state file unchanged);
# with an empty firmware file it must fail the host with the program's message and keep the exit
# code. Skips with a message only when Ansible cannot be installed.
# Uses the build folder KORVEX_BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KORVEX_BUILD_DIR:-build}

skip() {
    echo "test-ansible: SKIPPED: $*"
    exit 0
}
if ! command -v ansible-playbook >/dev/null; then
    scripts/setup.sh --test || true
    command -v ansible-playbook >/dev/null ||
        skip "ansible-playbook is missing and ansible-core could not be installed"
fi

[ -x "$dir/korvex-firmware" ] || scripts/build.sh "$dir" --target korvex-firmware
program=$(cd "$dir" && pwd)/korvex-firmware

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Everything Ansible keeps between runs stays in the work folder.
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp
# The upgrades it runs are recorded in a history of its own, not the user's.
export XDG_STATE_HOME=$work/state
export ANSIBLE_REMOTE_TMP=$work/ansible/remote ANSIBLE_ASYNC_DIR=$work/ansible/async
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0

# A raw image of no round size, so that its last block is a short one.
head -c $((150 * 2048 + 100)) /dev/urandom >"$work/P2500.bin"
: >"$work/empty.bin"

image_bytes=$(stat -c %s "$work/P2500.bin")
# The version the demo printers report after one upgrade from their own V2.0.17.
new_version=V2.0.18

# run_playbook RESULTS FIRMWARE STATE: the playbook on this machine with two demo printers whose
# firmware versions are kept in STATE.
run_playbook() {
    KORVEX_DEMO_PRINTERS=2 KORVEX_DEMO_STATE=$3 \
        ansible-playbook -i localhost, -c local examples/ansible/korvex-firmware.yml \
        -e korvex_hosts=all -e "korvex_firmware_file=$2" -e "korvex_firmware_binary=$program" \
        -e korvex_firmware_version=$new_version \
        -e korvex_firmware_options=--virtual-printer -e korvex_firmware_wait=60 \
        -e "korvex_results_dir=$1" -e ansible_python_interpreter=/usr/bin/python3
}

# check_results RESULTS EXPECTATION LOG STATE: the JSON files the playbook kept, its fleet
# summary, the host's line in its recap and the demo printers' state file.
check_results() {
    /usr/bin/python3 - "$@" "$image_bytes" "$new_version" <<'EOF'
import json, pathlib, re, sys

results, expectation, log, state = sys.argv[1:5]
image_bytes, new_version = int(sys.argv[5]), sys.argv[6]
folder = pathlib.Path(results)
problems = []

def load(path):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError) as error:
        problems.append(f"{path.name}: {error}")
        return {}

def check(ok, what):
    if not ok:
        problems.append(what)

inventory = load(folder / "localhost" / "inventory.json")
upgrade = load(folder / "localhost" / "upgrade.json")
summary = load(folder / "fleet-summary.json")
hosts = summary.get("hosts", [])
host = hosts[0] if hosts else {}
totals = summary.get("totals", {})
recap = re.findall(r"^localhost +: .*changed=(\d+) .*failed=(\d+)",
                   pathlib.Path(log).read_text(), re.M)
printed = upgrade.get("stdout") if isinstance(upgrade.get("stdout"), dict) else {}
printers = printed.get("printers", [])

check(inventory.get("rc") == 0, f"inventory exited with {inventory.get('rc')}")
found = inventory.get("stdout")
check(isinstance(found, list) and len(found) == 2
      and all(p.get("kind") == "printer" and p.get("outcome") == "read" for p in found),
      f"inventory did not read two printers: {found}")
before = [p.get("firmwareVersion") for p in found] if isinstance(found, list) else []
check(len(hosts) == 1 and host.get("host") == "localhost", f"the summary's hosts: {hosts}")

if expectation == "refused":
    check(upgrade.get("rc") == 6, f"upgrade exited with {upgrade.get('rc')}")
    check("is empty: nothing was sent." in printed.get("reason", ""),
          f"no refusal in upgrade's JSON: {printed}")
    check(host.get("status") == "failed" and "exited with code 6" in host.get("message", ""),
          f"the summary does not say the host failed: {host}")
    check(len(recap) == 1 and recap[0][1] != "0", f"the recap's changed and failed: {recap}")
else:
    first = expectation == "upgraded"
    check(before == (["V2.0.17"] * 2 if first else [new_version] * 2),
          f"inventory's versions: {before}")
    check(upgrade.get("rc") == 0, f"upgrade exited with {upgrade.get('rc')}: {printed}")
    check(upgrade.get("changed") is first, f"upgrade's changed is {upgrade.get('changed')}")
    check(len(printers) == 2, f"upgrade did not go to two printers: {printers}")
    for p in printers:
        if first:
            check(p.get("outcome") == "verified" and p.get("sentBytes") == image_bytes
                  and p.get("firmwareAfter") == new_version,
                  f"a printer was not upgraded to {new_version}: {p}")
        else:
            check(p.get("outcome") == "already current" and p.get("sentBytes") == 0,
                  f"a current printer was sent something: {p}")
        check(p.get("firmwareBefore") in before, f"upgrade's version before is not inventory's: {p}")
    check(host.get("status") == ("changed" if first else "ok"), f"the summary's host: {host}")
    rows = host.get("printers", [])
    check(sorted(r.get("usbSerial") for r in rows) == ["VKX2500123", "VKX2500124"]
          and all(r.get("outcome") == ("verified" if first else "already current")
                  and r.get("after") == (new_version if first else "") for r in rows),
          f"the summary's printers: {rows}")
    check(totals == {"hosts": 1, "hostsFailed": 0, "printers": 2, "changed": 2 if first else 0,
                     "alreadyCurrent": 0 if first else 2, "failed": 0},
          f"the summary's totals: {totals}")
    try:
        table = (folder / "fleet-summary.txt").read_text()
    except OSError as error:
        table = str(error)
    check(f"2 printers: {2 if first else 0} changed, {0 if first else 2} already current, 0 failed"
          in table, f"fleet-summary.txt: {table}")
    check(recap == [("1" if first else "0", "0")], f"the recap's changed and failed: {recap}")
    check(load(pathlib.Path(state)) == {"VKX2500123": new_version, "VKX2500124": new_version},
          "the demo printers' state file does not hold the new versions")

for problem in problems:
    print(f"FAIL: {expectation}: {problem}")
sys.exit(1 if problems else 0)
EOF
}

status=0
# The empty file's run restarts no printer: it goes alongside the other two, with a history of
# its own.
XDG_STATE_HOME=$work/refused-history \
    run_playbook "$work/refused" "$work/empty.bin" "$work/refused-state.json" \
    >"$work/refused.log" 2>&1 &
refused_run=$!

# upgrade_run NAME EXPECTATION: a run of the playbook with the P2500 image, logged in NAME.log
# and checked.
upgrade_run() {
    if ! run_playbook "$work/$1" "$work/P2500.bin" "$work/demo-state.json" >"$work/$1.log" 2>&1 ||
        ! check_results "$work/$1" "$2" "$work/$1.log" "$work/demo-state.json"; then
        echo "FAIL: the playbook's run \"$1\""
        cat "$work/$1.log"
        status=1
    fi
}
echo "-- upgrade two demo printers"
upgrade_run upgraded upgraded
cp "$work/demo-state.json" "$work/state-after-upgrade.json" || status=1
echo "-- the same firmware again: nothing is sent"
upgrade_run again current
if ! cmp -s "$work/demo-state.json" "$work/state-after-upgrade.json"; then
    echo "FAIL: the second run changed the demo printers' state file"
    status=1
fi

echo "-- an empty firmware file: the host fails"
rc=0
wait "$refused_run" || rc=$?
refused=0
if [ $rc -eq 0 ]; then
    echo "FAIL: the playbook succeeded with an empty firmware file"
    refused=1
fi
if ! grep -q 'korvex-firmware upgrade exited with code 6: The firmware file .* is empty' \
    "$work/refused.log"; then
    echo "FAIL: the host did not fail with the program's message"
    refused=1
fi
check_results "$work/refused" refused "$work/refused.log" "$work/refused-state.json" || refused=1
if [ -e "$work/refused-state.json" ]; then
    echo "FAIL: an empty firmware file restarted a demo printer"
    refused=1
fi
if [ $refused -ne 0 ]; then
    cat "$work/refused.log"
    status=1
fi

[ $status -eq 0 ] && echo "test-ansible: passed" || echo "test-ansible: FAILED"
exit $status
