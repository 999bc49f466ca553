#!/usr/bin/env bash
# Runs the Ansible example (examples/ansible/korvex-firmware.yml) on this machine, with
# korvex-firmware and its demo printer: the playbook must collect one printer from list, an
# identity from id and the new firmware version from upgrade --wait; with an empty firmware file
# it must fail the host with the program's message and keep the exit code. Skips with a message
# only when Ansible cannot be installed.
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

# run_playbook RESULTS FIRMWARE: the playbook on this machine with the demo printer.
run_playbook() {
    ansible-playbook -i localhost, -c local examples/ansible/korvex-firmware.yml \
        -e korvex_hosts=all -e "korvex_firmware_file=$2" -e "korvex_firmware_binary=$program" \
        -e korvex_firmware_options=--virtual-printer -e korvex_firmware_wait=60 \
        -e "korvex_results_dir=$1" -e ansible_python_interpreter=/usr/bin/python3
}

# check_results RESULTS EXPECTATION: the JSON files the playbook kept for localhost.
check_results() {
    /usr/bin/python3 - "$@" <<'EOF'
import base64, json, pathlib, sys

folder, expectation = pathlib.Path(sys.argv[1]) / "localhost", sys.argv[2]
problems = []

def load(step):
    try:
        return json.loads((folder / f"{step}.json").read_text())
    except (OSError, ValueError) as error:
        problems.append(f"{step}.json: {error}")
        return {}

def check(ok, what):
    if not ok:
        problems.append(what)

printers, identity, upgrade = load("list"), load("id"), load("upgrade")
check(printers.get("rc") == 0, f"list exited with {printers.get('rc')}")
found = printers.get("stdout")
check(isinstance(found, list) and len(found) == 1 and found[0].get("kind") == "printer",
      f"list did not find one printer: {found}")
check(identity.get("rc") == 0, f"id exited with {identity.get('rc')}")
fields = identity.get("stdout") if isinstance(identity.get("stdout"), dict) else {}
try:
    check(len(base64.b64decode(fields.get("identity", ""), validate=True)) > 0,
          "id gave no identity text")
except ValueError:
    problems.append(f"the identity text is not Base64: {fields.get('identity')}")
check(fields.get("firmwareVersion"), "id gave no firmware version")
lines = upgrade.get("stdout", [])
if expectation == "upgraded":
    check(upgrade.get("rc") == 0, f"upgrade exited with {upgrade.get('rc')}: {upgrade}")
    before = [line.split(": ", 1)[1] for line in lines if line.startswith("Firmware before: ")]
    now = [line.split(": ", 1)[1] for line in lines if line.startswith("Firmware now: ")]
    check(before == [fields.get("firmwareVersion")],
          f"upgrade's version before is not id's {fields.get('firmwareVersion')}: {lines}")
    check(len(now) == 1 and now != before, f"upgrade did not report a new version: {lines}")
else:
    check(upgrade.get("rc") == 6, f"an empty file: upgrade exited with {upgrade.get('rc')}")
    check(any("is empty: nothing was sent." in line for line in upgrade.get("stderr", [])),
          f"an empty file: no refusal in upgrade's log: {upgrade.get('stderr')}")

for problem in problems:
    print(f"FAIL: {problem}")
sys.exit(1 if problems else 0)
EOF
}

status=0
echo "-- upgrade with the demo printer"
if run_playbook "$work/upgraded" "$work/P2500.bin"; then
    check_results "$work/upgraded" upgraded || status=1
else
    echo "FAIL: the playbook failed"
    status=1
fi

echo "-- an empty firmware file: the host fails"
rc=0
refused=0
run_playbook "$work/refused" "$work/empty.bin" >"$work/refused.log" 2>&1 || rc=$?
if [ $rc -eq 0 ]; then
    echo "FAIL: the playbook succeeded with an empty firmware file"
    refused=1
fi
if ! grep -q 'korvex-firmware upgrade exited with code 6: The firmware file .* is empty' \
    "$work/refused.log"; then
    echo "FAIL: the host did not fail with the program's message"
    refused=1
fi
check_results "$work/refused" refused || refused=1
if [ $refused -ne 0 ]; then
    cat "$work/refused.log"
    status=1
fi

[ $status -eq 0 ] && echo "test-ansible: passed" || echo "test-ansible: FAILED"
exit $status
