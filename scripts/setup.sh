#!/usr/bin/env bash
# Installs the Debian packages (Debian 12) that building and running both programs need:
#   scripts/setup.sh              to build and run (scripts/run.sh)
#   scripts/setup.sh --package    also to build and check the Debian packages
#   scripts/setup.sh --test       also everything the test command uses (it includes --package)
#   scripts/setup.sh --list ...   prints the packages of those sets instead, one a line
# Only missing packages are installed; sudo is used when not run as root.
set -euo pipefail

# The build (compiler, CMake, Ninja, Qt's moc and uic, the libraries both programs link) and the
# window's own platform plugins (the display connection). No test or benchmark library: the run
# build leaves the tests and benchmarks out.
run=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  zlib1g-dev libdeflate-dev libusb-1.0-0-dev libssl-dev
)
# The Debian packages: CPack's dependency scan and the checks of scripts/test-package.sh, which
# installs the packages into a scratch root as an ordinary user too (fakeroot).
package=(
  dpkg-dev file fakeroot lintian appstream desktop-file-utils libxml2-utils
  groff-base man-db mandoc
)
# The test command: unit and window tests, benchmarks, sanitizers and fuzzing (clang), the
# static checks, the kernel driver tests in a VM and the Ansible example.
test=(
  ccache git python3 libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format shellcheck
  qemu-system-x86 busybox-static cpio kmod
  ansible-core
)

packages=("${run[@]}")
list=
for option in "$@"; do
  case $option in
    --package) packages+=("${package[@]}") ;;
    --test) packages+=("${package[@]}" "${test[@]}") ;;
    --list) list=1 ;;
    *)
      echo "setup.sh: unknown option $option (--package, --test, --list)" >&2
      exit 2
      ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
