#!/usr/bin/env bash
# Builds the Debian package in its own Release folder (build-package, without tests and
# benchmarks) and checks what it installs: the program, desktop entry, icon and printer access
# rule, the command-line program with its manual page and bash completion, nothing else, each
# file valid; then the same through `cmake --install` into a DESTDIR.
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
cli=usr/bin/korvex-firmware
manual=usr/share/man/man1/korvex-firmware.1.gz
completion=usr/share/bash-completion/completions/korvex-firmware
installed=("$program" "$desktop" "$icon" "$rule" "$cli" "$manual" "$completion")
expected=$(printf '%s\n' "${installed[@]}" | sort)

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
        grep -Eq "^SUBSYSTEM==\"usb\", ENV\{DEVTYPE\}==\"usb_device\", ATTR\{idVendor\}==\"$vendor\", TAG\+=\"uaccess\"$" \
            "$file" || fail "no uaccess rule for the USB device nodes of vendor $vendor"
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

# The completion's offers for a command line whose last word is the one being completed, one per
# line, sorted; run in FOLDER, where the file names it completes are. The completion is called
# as bash calls it: COMP_WORDS and COMP_CWORD set, COMPREPLY read back.
completions() {
    local script=$1 folder=$2
    shift 2
    (cd "$folder" && bash --norc --noprofile -c '
        source "$0" || exit 1
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _korvex_firmware 2>/dev/null
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' "$script" "$@") | sort
}

check_completion() {
    local script=$1 folder=$work/completion case expected words got
    mkdir -p "$folder/ids" "$folder/images"
    touch "$folder/P2500.fwr" "$folder/P2600 beta.fwr" "$folder/notes.txt"
    # Stands in for the program when --printer asks it for the printers' nodes and serial numbers.
    printf '%s\n' '#!/bin/sh' 'case " $* " in' \
        "*\" --virtual-printer \"*\" list --json \"*) echo '[{\"serial\": \"VKX2500123\"}]' ;;" \
        "*\" list --json \"*) echo '[{\"path\":\"/dev/usb/lp0\",\"serial\":\"AAA1\"}," \
        "{\"kind\": \"printer\", \"path\": \"/dev/usb/lp1\", \"serial\": \"BBB2\"}]' ;;" \
        'esac' >"$folder/stub-korvex"
    chmod +x "$folder/stub-korvex"
    local long_global='--printer|--virtual-printer|--record|--replay|--quiet|--verbose|--version|--help'
    # "offers, |-separated : the command line's words, |-separated, the last one being completed"
    local cases=(
        'list|id|upgrade|set-language|print-page|set-sleep|history|redact|help : korvex-firmware|'
        'upgrade : korvex-firmware|up'
        '--verbose|--version|--virtual-printer : korvex-firmware|--v'
        'list : korvex-firmware|--printer|AAA1|l'
        "--json|$long_global : korvex-firmware|list|--"
        "--json|$long_global : korvex-firmware|history|--"
        '--save|--save-dir : korvex-firmware|-q|id|--s'
        '--json : korvex-firmware|id|--save|notes.txt|--j'
        ' : korvex-firmware|id|--save-dir|ids|--save'
        'ids|images : korvex-firmware|id|--save-dir|'
        'ids|images : korvex-firmware|id|--save-dir|=|i'
        'notes.txt : korvex-firmware|id|--save|n'
        'P2500.fwr|P2600 beta.fwr : korvex-firmware|upgrade|P'
        'P2600 beta.fwr : korvex-firmware|upgrade|--wait|P26'
        '--wait|--wait= : korvex-firmware|upgrade|P2500.fwr|--w'
        '60|300|600 : korvex-firmware|upgrade|P2500.fwr|--wait|='
        ' : korvex-firmware|upgrade|P2500.fwr|n'
        '5|15|30|60 : korvex-firmware|set-sleep|'
        '3 : korvex-firmware|set-language|3'
        ' : korvex-firmware|print-page|3|'
        'set-language|set-sleep : korvex-firmware|help|set-'
        'AAA1|BBB2|/dev/usb/lp0|/dev/usb/lp1 : ./stub-korvex|--printer|'
        '/dev/usb/lp1 : ./stub-korvex|--printer|/dev/usb/lp1'
        'BBB2 : ./stub-korvex|id|--printer|=|B'
        'VKX2500123 : ./stub-korvex|--virtual-printer|--printer|'
        ' : ./no-such-program|--printer|'
    )
    for case in "${cases[@]}"; do
        expected=$(tr '|' '\n' <<<"${case%% : *}" | sed '/^ *$/d' | sort)
        IFS='|' read -r -a words <<<"${case#* : }|"
        got=$(completions "$script" "$folder" "${words[@]}")
        [ "$got" = "$expected" ] || fail "completion of '${words[*]}' offers" \
            "[$(paste -sd'|' <<<"$got")], not [$(paste -sd'|' <<<"$expected")]"
    done
}

# The manual page: compressed, formatted without a warning, with the usual sections and the
# package's version.
check_manual() {
    local file=$1 version=$2 page section warnings
    page=$(gzip -dc "$file") || { fail "manual page is not gzip-compressed"; return; }
    warnings=$(groff -man -Tutf8 -ww -z <<<"$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page:
$warnings"
    if command -v mandoc >/dev/null; then
        warnings=$(mandoc -T lint -W warning <<<"$page" 2>&1) ||
            fail "mandoc finds faults in the manual page:
$warnings"
    else
        echo "mandoc not installed: manual lint skipped"
    fi
    man -P cat -l "$file" 2>/dev/null | grep -q "korvex-firmware" || fail "man -l cannot show $file"
    for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES \
        EXAMPLES "SEE ALSO"; do
        grep -Eqx "\.SH \"?$section\"?" <<<"$page" || fail "manual page has no section $section"
    done
    grep -Eq "^\.TH KORVEX-FIRMWARE 1 .*\"korvex-firmware ${version//./\\.}\"" <<<"$page" ||
        fail "manual page does not carry the version $version"
}

# The long options a help text lists (those that begin a line, as "  -q, --quiet  ..."), one per
# line; an option only mentioned in a description is not one of the command's.
long_options() {
    { grep -oE -- '^[[:space:]]*(-[[:alnum:]], )?--[a-z][a-z-]*' || true; } |
        { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u
}

# The packaged command-line program: runs without a display and without Qt's GUI libraries and
# knows its version; every command and option it has is in the manual page and the completion,
# which offers none it does not have.
check_cli() {
    local bin=$1 manual=$2 script=$3 version=$4 command option own offered page global
    [ "$("$bin" --version)" = "korvex-firmware $version" ] ||
        fail "korvex-firmware --version does not print 'korvex-firmware $version'"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --help >/dev/null ||
        fail "korvex-firmware --help fails without a display"
    ! ldd "$bin" | grep -E 'libQt6(Gui|Widgets)' || fail "korvex-firmware loads Qt's GUI libraries"
    page=$(gzip -dc "$manual" | sed 's/\\-/-/g')
    global=$("$bin" --help | long_options)
    # Every command but help, whose help is the program's.
    for command in $(completions "$script" / korvex-firmware "" | grep -vx help); do
        "$bin" help "$command" >/dev/null 2>&1 || fail "korvex-firmware help $command fails"
        own=$("$bin" "$command" --help | long_options) ||
            { fail "korvex-firmware $command --help fails"; continue; }
        grep -Eq "^\.B[RI]? $command( |$)" <<<"$page" ||
            fail "the manual page does not describe the command $command"
        offered=$(completions "$script" / korvex-firmware "$command" -- | tr -d = | sort -u)
        for option in $own; do
            grep -qx -- "$option" <<<"$offered" ||
                fail "the completion does not offer $option for $command"
            grep -qF -- "$option" <<<"$page" || fail "the manual page does not name $option"
        done
        for option in $offered; do
            grep -qx -- "$option" <<<"$own"$'\n'"$global" ||
                fail "the completion offers $option for $command, which the program does not name"
        done
    done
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
for executable in "$program" "$cli"; do
    grep -q "^-rwxr-xr-x root/root .* ./$executable$" <<<"$contents" ||
        fail "$executable is not an executable owned by root"
done

[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6widgets6 libusb-1.0-0; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps did not run?)"
done

dpkg-deb -x "$deb" "$work/deb"
check_desktop_entry "$work/deb/$desktop" "$work/deb"
check_icon "$work/deb/$icon"
check_rule "$work/deb/$rule"
version=$(dpkg-deb -f "$deb" Version)
check_manual "$work/deb/$manual" "$version"
check_completion "$PWD/$work/deb/$completion"
check_cli "$work/deb/$cli" "$work/deb/$manual" "$PWD/$work/deb/$completion" "$version"

echo "== cmake --install into a DESTDIR"
DESTDIR="$PWD/$work/usr-prefix" cmake --install "$dir" --prefix /usr >/dev/null
[ "$(files_under "$work/usr-prefix")" = "$expected" ] ||
    fail "prefix /usr: installed files differ:
$(diff <(echo "$expected") <(files_under "$work/usr-prefix") || true)"
# Any other prefix keeps everything, the rule included, inside it.
DESTDIR="$PWD/$work/opt-prefix" cmake --install "$dir" --prefix /opt/korvex >/dev/null
expected_opt=$(printf '%s\n' "${installed[@]/#usr/opt/korvex}" | sort)
[ "$(files_under "$work/opt-prefix")" = "$expected_opt" ] ||
    fail "prefix /opt/korvex: installed files differ:
$(files_under "$work/opt-prefix")"

if [ $problems -eq 0 ]; then
    echo "package checks passed"
else
    echo "$problems package check(s) failed" >&2
    exit 1
fi
