#!/usr/bin/env bash
# Builds the Debian package in its own Release folder (build-package, without tests and
# benchmarks) and checks what it installs: the program, desktop entry, icon and printer access
# rule, nothing else, each file valid; then the same through `cmake --install` into a DESTDIR.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-package
work=$dir/check
problems=0
fail() {
    echo "FAIL: $*" >&2
    problems=$((problems + 1))
}

program=usr/bin/KorvexFirmwareUpgrade
desktop=usr/share/applications/KorvexFirmwareUpgrade.desktop
icon=usr/share/icons/hicolor/scalable/apps/KorvexFirmwareUpgrade.svg
rule=usr/lib/udev/rules.d/70-korvex-printer.rules
expected=$(printf '%s\n' "$program" "$desktop" "$icon" "$rule" | sort)

# Regular files under ROOT, relative to it, sorted.
files_under() { (cd "$1" && find . -type f -printf '%P\n' | sort); }

# Parse check of a udev rules file: every line a comment, blank, or comma-separated
# KEY[{attr}]<op>"value" pairs with a known key and operator; match-only keys must compare.
udev_rule_problems() {
    local file=$1 line rest key op n=0 bad=0
    local pair='^([A-Z]+)(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"[^"]*"[[:space:]]*'
    local keys=(ACTION DEVPATH KERNEL KERNELS NAME SYMLINK SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTR
        ATTRS SYSCTL ENV CONST TAG TAGS TEST PROGRAM RESULT OWNER GROUP MODE SECLABEL RUN LABEL GOTO
        IMPORT OPTIONS)
    local match_only=(ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS
        RESULT CONST TEST)
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        rest=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$line")
        [ -z "$rest" ] || [ "${rest:0:1}" = "#" ] && continue
        while [ -n "$rest" ]; do
            if ! [[ $rest =~ $pair ]]; then
                echo "$file:$n: not a KEY<op>\"value\" pair: $rest"
                bad=1
                break
            fi
            key=${BASH_REMATCH[1]}
            op=${BASH_REMATCH[3]}
            if [[ " ${keys[*]} " != *" $key "* ]]; then
                echo "$file:$n: unknown key $key"
                bad=1
            elif [[ " ${match_only[*]} " == *" $key "* && $op != "==" && $op != "!=" ]]; then
                echo "$file:$n: $key can only be compared, not assigned with $op"
                bad=1
            fi
            rest=${rest:${#BASH_REMATCH[0]}}
            if [ -n "$rest" ]; then
                if [ "${rest:0:1}" != "," ]; then
                    echo "$file:$n: missing comma before: $rest"
                    bad=1
                    break
                fi
                rest=${rest:1}
                rest=${rest#"${rest%%[![:space:]]*}"}
                [ -n "$rest" ] || { echo "$file:$n: trailing comma"; bad=1; }
            fi
        done
    done <"$file"
    return $bad
}

# The parse check must itself reject the usual slips, or it proves nothing.
self_check_rule_parser() {
    local sample=$work/sample.rules bad_line
    local bad_lines=(
        'SUBSYSTEM=="usbmisc" KERNEL=="lp[0-9]*"'
        'ATTRS{idVendor}="232b", TAG+="uaccess"'
        'ATTRS{idVendor}~="232b"'
        'KERNEL==lp0'
        'KERNAL=="lp[0-9]*"'
        'SUBSYSTEM=="usbmisc",'
    )
    printf '# comment\n\nSUBSYSTEM=="usbmisc", ATTRS{idVendor}=="232b", TAG+="uaccess"\n' >"$sample"
    udev_rule_problems "$sample" >/dev/null || fail "rule parser rejects a valid rule"
    for bad_line in "${bad_lines[@]}"; do
        printf '%s\n' "$bad_line" >"$sample"
        udev_rule_problems "$sample" >/dev/null && fail "rule parser accepts: $bad_line"
    done
    return 0
}

check_rule() {
    local file=$1 vendor
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        udevadm verify "$file" || fail "udevadm verify rejects $file"
    else
        udev_rule_problems "$file" || fail "udev rule does not parse: $file"
    fi
    for vendor in 232b 1286; do
        grep -Eq "^SUBSYSTEM==\"usbmisc\", KERNEL==\"lp\[0-9\]\*\", ATTRS\{idVendor\}==\"$vendor\", TAG\+=\"uaccess\"$" \
            "$file" || fail "no uaccess rule for the usblp nodes of vendor $vendor"
    done
    grep -Eq '^[^#]*MODE' "$file" && fail "the rule sets a MODE; access must come from uaccess alone"
    # logind's seat rules act on the uaccess tag, so ours must run before them.
    [[ $(basename "$file") < 73-seat-late.rules ]] || fail "$(basename "$file") sorts after 73-seat-late.rules"
    if command -v udevadm >/dev/null; then
        echo "udevadm test skipped: it needs a real usblp device in /sys"
    fi
}

check_desktop_entry() {
    local file=$1 root=$2 exec_line icon_name
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$file" || fail "desktop-file-validate rejects $file"
    else
        echo "desktop-file-validate not installed (desktop-file-utils): skipped"
    fi
    grep -qx 'Name=KorvexFirmwareUpgrade' "$file" || fail "desktop entry lacks Name=KorvexFirmwareUpgrade"
    grep -qx 'Categories=Utility;System;' "$file" || fail "desktop entry lacks Categories=Utility;System;"
    exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
    [ -x "$root/usr/bin/$exec_line" ] || fail "desktop entry runs '$exec_line', which is not installed"
    icon_name=$(sed -n 's/^Icon=//p' "$file")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        fail "desktop entry shows icon '$icon_name', which is not installed"
}

check_icon() {
    if command -v xmllint >/dev/null; then
        xmllint --noout "$1" || fail "icon is not well-formed XML"
    fi
    grep -q '<svg ' "$1" || fail "icon is not an SVG image"
}

echo "== configure and build $dir (Release, no tests, no benchmarks)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_BENCH=OFF -DKORVEX_BUILD_FUZZ=OFF >/dev/null
cmake --build "$dir"
rm -rf "$work" "$dir"/*.deb
mkdir -p "$work"

self_check_rule_parser

echo "== cpack"
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one .deb in $dir" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $deb"
dpkg-deb -c "$deb"

# Read the listing once: a reader that stops early (grep -q) would break dpkg-deb's pipe.
contents=$(dpkg-deb -c "$deb")
listed=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$contents" | sort)
[ "$listed" = "$expected" ] || fail "package files differ from the expected set:
$(diff <(echo "$expected") <(echo "$listed") || true)"
grep -q "^-rwxr-xr-x root/root .* ./$program$" <<<"$contents" ||
    fail "program is not an executable owned by root"

[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6widgets6; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps did not run?)"
done

dpkg-deb -x "$deb" "$work/deb"
check_desktop_entry "$work/deb/$desktop" "$work/deb"
check_icon "$work/deb/$icon"
check_rule "$work/deb/$rule"

echo "== cmake --install into a DESTDIR"
DESTDIR="$PWD/$work/usr-prefix" cmake --install "$dir" --prefix /usr >/dev/null
[ "$(files_under "$work/usr-prefix")" = "$expected" ] ||
    fail "prefix /usr: installed files differ:
$(diff <(echo "$expected") <(files_under "$work/usr-prefix") || true)"
# Any other prefix keeps everything, the rule included, inside it.
DESTDIR="$PWD/$work/opt-prefix" cmake --install "$dir" --prefix /opt/korvex >/dev/null
expected_opt=$(printf '%s\n' "${program/usr/opt/korvex}" "${desktop/usr/opt/korvex}" \
    "${icon/usr/opt/korvex}" "${rule/usr/opt/korvex}" | sort)
[ "$(files_under "$work/opt-prefix")" = "$expected_opt" ] ||
    fail "prefix /opt/korvex: installed files differ:
$(files_under "$work/opt-prefix")"

if [ $problems -eq 0 ]; then
    echo "package checks passed"
else
    echo "$problems package check(s) failed" >&2
    exit 1
fi
