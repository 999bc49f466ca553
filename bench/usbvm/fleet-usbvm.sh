#!/usr/bin/env bash
# Times one korvex-firmware upgrade --all into two printers at once against two dd bs=128K run at
# once into the same printer nodes, through the kernel's own printer driver inside a small VM
# (usbvm --printers 2): one boot, paired rounds in alternating order (fleet-rounds.sh), the
# printers' side played by usbvm_printer_fleet, which checks every image by size and SHA-256.
# Target (median of the per-round ratios): upgrade --all at most 1.10 times the two dd.
#
#   bench/usbvm/fleet-usbvm.sh [rounds] [image MiB]     (default: 7 rounds of 16 MiB)
#
# Uses the build folder KORVEX_BUILD_DIR (default: build). Figures under emulation mean something
# only as ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${KORVEX_BUILD_DIR:-build}
# The harness sits beside the project: <project>/../shared/usbvm (USBVM overrides it).
usbvm=${USBVM:-$(cd .. && pwd)/shared/usbvm/usbvm}
rounds=${1:-7}
mib=${2:-16}

unavailable() {
  echo "fleet-usbvm: cannot run: $*" >&2
  exit 2
}
[ -x "$usbvm" ] || unavailable "the usbvm harness is not at $usbvm"
command -v qemu-system-x86_64 >/dev/null || unavailable "qemu-system-x86_64 is not installed"
"$usbvm" prepare -q >/dev/null 2>&1 || unavailable "usbvm could not prepare its kernel"

# The printers' side is one of the usbvm tests' programs.
scripts/build.sh "$dir" -DKORVEX_BUILD_TESTS=ON --target korvex-firmware \
  --target usbvm_printer_fleet >/dev/null
cli=$(cd "$dir" && pwd)/korvex-firmware
fleet=$(cd "$dir/tests/usbvm" && pwd)/usbvm_printer_fleet
rounds_script=$PWD/bench/usbvm/fleet-rounds.sh

exec "$usbvm" run -q --printers 2 --serial VKX2500301 --serial VKX2500302 \
  --cmd-timeout 1500 --timeout 1600 --copy "$cli" --copy "$fleet" --copy "$rounds_script" \
  --grace 3 --gadget "$fleet /run VKX2500301 VKX2500302" \
  --host "sh $rounds_script $cli /run $rounds $mib VKX2500301 VKX2500302"
