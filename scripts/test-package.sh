#!/usr/bin/env bash
# Builds the two Debian packages in their own Release folder (build-package, without tests and
# benchmarks) and checks them: korvex-firmware holds the command-line program with its manual
# page, bash completion and printer access rule and pulls in no graphical library;
# korvex-firmware-upgrade holds the window program with its menu entry, icon, AppStream metainfo
# and manual page and depends on the first. Each holds nothing else but its copyright file and
# changelog (and korvex-firmware its lintian override), each file is valid, lintian (pedantic
# included), desktop-file-validate and appstreamcli (pedantic) report nothing at all, hints
# included, and both install in that order; then the same files through `cmake --install` into a
# DESTDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package

dir=build-package
work=$dir/check
problems=0
fail() {
    echo "FAIL: $*" >&2
    problems=$((problems + 1))
}

cli_package=korvex-firmware
window_package=korvex-firmware-upgrade
app_id=org.example.korvexfirmwareupgrade

program=usr/bin/KorvexFirmwareUpgrade
window_manual=usr/share/man/man1/KorvexFirmwareUpgrade.1.gz
desktop=usr/share/applications/$app_id.desktop
icon=usr/share/icons/hicolor/scalable/apps/$app_id.svg
metainfo=usr/share/metainfo/$app_id.metainfo.xml
rule=usr/lib/udev/rules.d/70-korvex-printer.rules
cli=usr/bin/korvex-firmware
manual=usr/share/man/man1/korvex-firmware.1.gz
completion=usr/share/bash-completion/completions/korvex-firmware
cli_files=("$cli" "$manual" "$completion" "$rule" "usr/share/lintian/overrides/$cli_package"
    "usr/share/doc/$cli_package/copyright" "usr/share/doc/$cli_package/changelog.gz")
window_files=("$program" "$window_manual" "$desktop" "$icon" "$metainfo"
    "usr/share/doc/$window_package/copyright" "usr/share/doc/$window_package/changelog.gz")
installed=("${cli_files[@]}" "${window_files[@]}")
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

# What desktop-file-validate says about a desktop entry: a hint is a finding too, as its words
# come to the technician as a menu entry shown twice. Fails when it says anything.
desktop_entry_reports() {
    local output
    output=$(desktop-file-validate "$1" 2>&1) && [ -z "$output" ] && return 0
    echo "${output:-desktop-file-validate rejects $1}"
    return 1
}

# What appstreamcli says about a metainfo file, its pedantic notes included. Fails when it says
# anything: its report lists issues only when there are some.
metainfo_reports() {
    local output
    output=$(appstreamcli validate --no-net --pedantic --format yaml "$1" 2>&1) &&
        ! grep -q '^Issues:' <<<"$output" && return 0
    echo "${output:-appstreamcli rejects $1}"
    return 1
}

# The two checks must report what the validators only hint at, or they prove nothing.
self_check_validators() {
    local entry=$work/org.example.twomenus.desktop metainfo=$work/org.example.Upper.metainfo.xml
    sed 's/^Categories=.*/Categories=Utility;System;/' "packaging/$app_id.desktop" >"$entry"
    desktop_entry_reports "$entry" >/dev/null &&
        fail "the desktop entry check accepts two main categories"
    sed "s/$app_id/org.example.Upper/" "packaging/$app_id.metainfo.xml" >"$metainfo"
    metainfo_reports "$metainfo" >/dev/null &&
        fail "the metainfo check accepts an id with upper-case letters"
    return 0
}

check_desktop_entry() {
    local file=$1 root=$2 exec_line icon_name
    desktop_entry_reports "$file" || fail "desktop-file-validate reports on $file"
    grep -qx 'Name=KorvexFirmwareUpgrade' "$file" || fail "desktop entry lacks Name=KorvexFirmwareUpgrade"
    # One main category, so that menus list the program once, among the system tools.
    grep -qx 'Categories=System;' "$file" || fail "desktop entry lacks Categories=System;"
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
    local script=$1 folder=$work/completion nodes case expected words got
    nodes=$PWD/$work/nodes
    mkdir -p "$folder/ids" "$folder/images" "$nodes"
    touch "$folder/P2500.fwr" "$folder/P2600 beta.fwr" "$folder/raw.BIN" "$folder/notes.txt" \
        "$nodes/lp0" "$nodes/lp1"
    # Stands in for the program when --printer asks it for the printers' paths and serial numbers:
    # two printer nodes that are there, one that is gone, a printer reached through libusb; the
    # demo printer's node is gone once the program has ended.
    cat >"$folder/stub-korvex" <<STUB
#!/bin/sh
case " \$* " in
*" --virtual-printer "*" list --json "*)
    echo '[{"path": "$nodes/demo/lp0", "serial": "VKX2500123"}]' ;;
*" list --json "*)
    echo '[{"path":"$nodes/lp0","serial":"AAA1"},'
    echo '{"kind": "printer", "path": "$nodes/lp1", "serial": "BBB2"},'
    echo '{"path": "$nodes/lp9", "serial": "GONE9"}, {"path": "usb:1-4", "serial": "USB4"}]' ;;
esac
STUB
    chmod +x "$folder/stub-korvex"
    local long_global='--printer|--virtual-printer|--record|--replay|--quiet|--verbose|--version|--help'
    # "offers, |-separated : the command line's words, |-separated, the last one being completed"
    local cases=(
        'list|id|inspect|inventory|upgrade|set-language|print-page|set-sleep|history|redact|help : korvex-firmware|'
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
        # Firmware files and folders first; any file when none of them matches.
        'ids|images|P2500.fwr|P2600 beta.fwr|raw.BIN : korvex-firmware|upgrade|'
        'P2500.fwr|P2600 beta.fwr : korvex-firmware|upgrade|P'
        'P2600 beta.fwr : korvex-firmware|upgrade|--wait|P26'
        'notes.txt : korvex-firmware|upgrade|n'
        '--wait|--wait= : korvex-firmware|upgrade|P2500.fwr|--w'
        '60|300|600 : korvex-firmware|upgrade|P2500.fwr|--wait|='
        ' : korvex-firmware|upgrade|P2500.fwr|n'
        'ids|images|P2500.fwr|P2600 beta.fwr|notes.txt|raw.BIN|stub-korvex : korvex-firmware|redact|'
        '5|15|30|60 : korvex-firmware|set-sleep|'
        '3 : korvex-firmware|set-language|3'
        ' : korvex-firmware|print-page|3|'
        'set-language|set-sleep : korvex-firmware|help|set-'
        # Only printers that are there: the gone node is left out, its serial number stays.
        "AAA1|BBB2|GONE9|USB4|$nodes/lp0|$nodes/lp1|usb:1-4 : ./stub-korvex|--printer|"
        "$nodes/lp1 : ./stub-korvex|--printer|$nodes/lp1"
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

# A manual page: compressed, formatted without a warning, with the usual sections (SECTIONS,
# |-separated) and the package's version; PROGRAM is its name.
check_manual() {
    local file=$1 version=$2 program=$3 sections=$4 page section warnings title
    page=$(gzip -dc "$file") || { fail "manual page $file is not gzip-compressed"; return; }
    warnings=$(groff -man -Tutf8 -ww -z <<<"$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page of $program:
$warnings"
    warnings=$(mandoc -T lint -W warning <<<"$page" 2>&1) ||
        fail "mandoc finds faults in the manual page of $program:
$warnings"
    man -P cat -l "$file" 2>/dev/null | grep -q "$program" || fail "man -l cannot show $file"
    IFS='|' read -r -a sections <<<"$sections"
    for section in "${sections[@]}"; do
        grep -Eqx "\.SH \"?$section\"?" <<<"$page" ||
            fail "the manual page of $program has no section $section"
    done
    title=$(tr '[:lower:]' '[:upper:]' <<<"$program")
    grep -Eq "^\.TH $title 1 .*\"$program ${version//./\\.}\"" <<<"$page" ||
        fail "the manual page of $program does not carry the version $version"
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

# The graphical libraries the command-line package must not bring: Qt's GUI modules, OpenGL, X11,
# xcb, Wayland and the font libraries they use.
gui_libraries='Qt6(Gui|Widgets|OpenGL|XcbQpa|WaylandClient)|libqt6(gui|widgets|opengl)|libGL|libEGL|libgl1|libegl|libX11|libx11|libxcb|libwayland|libxkbcommon|libfontconfig|libfreetype'

# The command-line program needs nothing graphical: not in its package's Depends, not among the
# libraries it names (NEEDED) or loads.
check_no_gui() {
    local deb=$1 bin=$2 depends needed
    depends=$(dpkg-deb -f "$deb" Depends)
    ! grep -Eo "$gui_libraries" <<<"$depends" ||
        fail "$(basename "$deb") depends on graphical libraries: $depends"
    needed=$(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }')
    [ -n "$needed" ] || fail "objdump finds no NEEDED entry in $bin"
    ! grep -E "$gui_libraries" <<<"$needed" || fail "korvex-firmware names graphical libraries"
    ! ldd "$bin" | grep -E "$gui_libraries" || fail "korvex-firmware loads graphical libraries"
}

# The packaged window program: answers --help and --version without a display, and its manual page
# names every option its help lists.
check_window_program() {
    local bin=$1 manual=$2 version=$3 help page option
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --version)" = \
        "KorvexFirmwareUpgrade $version" ] ||
        fail "KorvexFirmwareUpgrade --version does not print 'KorvexFirmwareUpgrade $version'"
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --help) ||
        fail "KorvexFirmwareUpgrade --help fails without a display"
    page=$(gzip -dc "$manual" | sed 's/\\-/-/g')
    for option in $(long_options <<<"$help"); do
        grep -E '^\.B[RI]? ' <<<"$page" | grep -Eq -- "(^| )$option( |$)" ||
            fail "the manual page of KorvexFirmwareUpgrade does not describe $option"
    done
}

# The software centres' entry: valid AppStream metainfo whose id is the desktop entry's, which
# launches the installed desktop entry, announces the printers of every vendor id the udev rule
# grants access to, shows a screenshot committed with the project and lists this version.
check_metainfo() {
    local file=$1 root=$2 version=$3 vendors vendor image
    metainfo_reports "$file" || fail "appstreamcli validate reports on $file"
    [ "$(xmllint --xpath 'string(/component/id)' "$file")" = "$app_id" ] ||
        fail "the metainfo's id is not $app_id"
    [ "$(xmllint --xpath 'string(/component/launchable[@type="desktop-id"])' "$file")" = \
        "$(basename "$desktop")" ] || fail "the metainfo does not launch $(basename "$desktop")"
    [ -f "$root/$desktop" ] || fail "the desktop entry the metainfo launches is not installed"
    mapfile -t vendors < <(grep -o 'idVendor}=="[0-9a-f]*"' "$root/$rule" | cut -d'"' -f2 | sort -u)
    [ ${#vendors[@]} -gt 0 ] || fail "no vendor id found in the udev rule"
    for vendor in "${vendors[@]}"; do
        xmllint --xpath '/component/provides/modalias/text()' "$file" |
            grep -qx "usb:v${vendor^^}p\*d\*" ||
            fail "the metainfo does not announce the printers of vendor $vendor (usb:v${vendor^^}p*d*)"
    done
    image=$(xmllint --xpath 'string(/component/screenshots/screenshot[@type="default"]/image)' "$file")
    [[ $image == https://* ]] || fail "the default screenshot is not an https address: $image"
    [ -f "packaging/screenshots/$(basename "$image")" ] ||
        fail "the default screenshot $(basename "$image") is not in packaging/screenshots"
    [ "$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$file")" = "$version" ] ||
        fail "the metainfo's latest release is not $version"
}

# A package's documents: a machine-readable copyright file and the changelog, compressed as
# Debian keeps it, whose latest entry is this version.
check_documents() {
    local root=$1 package=$2 version=$3 doc=$1/usr/share/doc/$2
    head -n 1 "$doc/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$package's copyright file is not in the machine-readable format"
    [ "$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
        fail "$package's changelog does not begin with version $version"
}

# lintian must find nothing to say, not even an informational or pedantic tag (an override only
# with its reason, in the package's override file).
check_lintian() {
    local deb=$1 output
    output=$(lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1) ||
        fail "lintian fails $(basename "$deb"):
$output"
    # Its own notes (such as one about running as root) are not findings.
    ! grep -E '^[EWIPX]: ' <<<"$output" || fail "lintian reports on $(basename "$deb")"
}

# Installs the two packages without network and without touching this machine's own package
# database, so that the check runs the same for root and for a developer (through fakeroot):
# - apt resolves them as it would install them here, in a simulation: their dependencies must be
#   met by this machine's packages and its package lists, and apt must take the command line
#   before the window program;
# - dpkg then installs them, in that order, into a scratch root with a database of its own, a copy
#   of this machine's, so that the libraries they depend on count as installed while their files
#   stay where they are. There, the window package must be refused alone, as its dependency is
#   not met, and both must install in order with every file where the listing has it.
check_install() {
    local cli_deb=$1 window_deb=$2 root=$PWD/$work/root plan order as_root=() file
    plan=$(apt-get -s -o Debug::NoLocking=1 install "./$cli_deb" "./$window_deb" 2>&1) ||
        fail "apt cannot install the packages here:
$plan"
    order=$(awk '$1 == "Inst" { print $2 }' <<<"$plan" | grep -x "$cli_package\|$window_package" |
        paste -sd' ')
    [ "$order" = "$cli_package $window_package" ] ||
        fail "apt installs [$order], not $cli_package then $window_package"

    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    [ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
    # The copied database lists no files of this machine's packages: dpkg warns once for each,
    # which says nothing about ours; its other words are shown when it fails.
    scratch_dpkg() {
        local said status=0
        said=$(PATH=$PATH:/usr/sbin:/sbin "${as_root[@]}" dpkg --root="$root" --force-not-root \
            --log=/dev/null "$@" 2>&1) || status=$?
        [ $status -eq 0 ] || grep -v "^dpkg: warning: files list file for package" <<<"$said" >&2
        return $status
    }
    scratch_dpkg -i "$window_deb" >/dev/null 2>&1 &&
        fail "dpkg installs $window_package without $cli_package"
    scratch_dpkg --remove "$window_package" >/dev/null 2>&1 || true
    for deb in "$cli_deb" "$window_deb"; do
        scratch_dpkg -i "$deb" >/dev/null || fail "dpkg cannot install $(basename "$deb")"
    done
    for package in "$cli_package" "$window_package"; do
        [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package")" = \
            "install ok installed" ] || fail "$package is not installed in the scratch root"
    done
    for file in "${installed[@]}"; do
        [ -f "$root/$file" ] || fail "$file is not installed in the scratch root"
    done
    "$root/$cli" --version >/dev/null || fail "the installed korvex-firmware does not run"
}

echo "== configure and build $dir (Release, no tests, no benchmarks)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_BENCH=OFF -DKORVEX_BUILD_FUZZ=OFF >/dev/null
cmake --build "$dir"
rm -rf "$work" "$dir"/*.deb
mkdir -p "$work"

self_check_rule_parser
self_check_validators

echo "== cpack"
(cd "$dir" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
cli_deb=$dir/${cli_package}_${version}_$architecture.deb
window_deb=$dir/${window_package}_${version}_$architecture.deb
debs=$(printf '%s\n' "$dir"/*.deb | sort)
if [ "$debs" != "$(printf '%s\n' "$cli_deb" "$window_deb" | sort)" ]; then
    echo "FAIL: expected $cli_deb and $window_deb, found: $debs" >&2
    exit 1
fi

# check_package DEB FILES...: the package's name, version, fields and exact file list.
check_package() {
    local deb=$1 contents listed wanted executable
    shift
    echo "package: $deb"
    # Read the listing once: a reader that stops early (grep -q) would break dpkg-deb's pipe.
    contents=$(dpkg-deb -c "$deb")
    echo "$contents"
    wanted=$(printf '%s\n' "$@" | sort)
    listed=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$contents" | sort)
    [ "$listed" = "$wanted" ] || fail "$(basename "$deb"): files differ from the expected set:
$(diff <(echo "$wanted") <(echo "$listed") || true)"
    for executable in "$@"; do
        [[ $executable == usr/bin/* ]] || continue
        grep -q "^-rwxr-xr-x root/root .* ./$executable$" <<<"$contents" ||
            fail "$executable is not an executable owned by root"
    done
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version is not $version"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "$(basename "$deb"): section is not utils"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$(basename "$deb"): no maintainer"
    echo "Depends: $(dpkg-deb -f "$deb" Depends)"
}

# depends_on DEB DEPENDENCY...: each one is in the package's Depends (dpkg-shlibdeps ran).
depends_on() {
    local deb=$1 depends dependency
    shift
    depends=$(dpkg-deb -f "$deb" Depends)
    for dependency in "$@"; do
        [[ ", $depends," == *", $dependency"[\ ,]* ]] ||
            fail "$(basename "$deb"): Depends lacks $dependency: $depends"
    done
}

check_package "$cli_deb" "${cli_files[@]}"
depends_on "$cli_deb" libc6 libqt6core6 libusb-1.0-0
check_package "$window_deb" "${window_files[@]}"
depends_on "$window_deb" "$cli_package (= $version)" libqt6widgets6

root=$work/deb
dpkg-deb -x "$cli_deb" "$root"
dpkg-deb -x "$window_deb" "$root"
check_no_gui "$cli_deb" "$root/$cli"
check_desktop_entry "$root/$desktop" "$root"
check_icon "$root/$icon"
check_metainfo "$root/$metainfo" "$root" "$version"
check_rule "$root/$rule"
check_manual "$root/$manual" "$version" korvex-firmware \
    'NAME|SYNOPSIS|DESCRIPTION|COMMANDS|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|SEE ALSO'
check_manual "$root/$window_manual" "$version" KorvexFirmwareUpgrade \
    'NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|SEE ALSO'
check_documents "$root" "$cli_package" "$version"
check_documents "$root" "$window_package" "$version"
check_completion "$PWD/$root/$completion"
check_cli "$root/$cli" "$root/$manual" "$PWD/$root/$completion" "$version"
check_window_program "$root/$program" "$root/$window_manual" "$version"

echo "== lintian"
check_lintian "$cli_deb"
check_lintian "$window_deb"

echo "== install: apt's plan, then dpkg into a scratch root"
check_install "$cli_deb" "$window_deb"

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
