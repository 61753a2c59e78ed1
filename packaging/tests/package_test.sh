#!/usr/bin/env bash
# The Debian package as an operator gets it: built by CPack from the build
# tree, checked by lintian, unpacked into a scratch root (never installed on
# this machine), its desktop entries and manual pages validated, and the
# unpacked VORNRecord started with a fresh HOME on the simulated card: it
# must host its LEDs from the package's system-wide registration alone.
# Each program started by its desktop entry's Exec line must work in the
# home folder, whatever folder the launcher is in. The recording service's
# template unit is checked with systemd-analyze verify where systemd-analyze
# is installed.
#
#   package_test.sh <build tree> <scratch folder> <cpack> <programs> <executables>
#
# <programs>: the built desktop programs, <executables>: every built
# executable that the package installs (comma-separated). Exit status 0 when
# every check holds, 77 (skipped) when a tool is missing, 1 otherwise.
set -uo pipefail

build=$1
scratch=$2
cpack=$3
IFS=, read -r -a programs <<< "$4"
IFS=, read -r -a executables <<< "$5"

fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate man lexgrog file; do
    command -v "$tool" > /dev/null ||
        skip "$tool is not installed (scripts/install-deps installs it)"
done
[ -x "$cpack" ] || skip "cpack not found at $cpack"

rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/runtime" "$scratch/empty" "$scratch/run"
chmod 700 "$scratch/runtime"

# ---- build the package -------------------------------------------------
# The install step of the package build must write into the staged tree
# only: a registration for "the user who builds" would land in this HOME.
echo "== cpack -G DEB"
HOME="$scratch/home" VORN_REGISTRY="$scratch/home/user-registry" XDG_DATA_HOME="$scratch/home/data" \
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
[ -z "$(ls -A "$scratch/home")" ] || fail "the package build wrote into HOME: $(ls -AR "$scratch/home")"
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $scratch/out"
deb=${debs[0]}
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# ---- control fields ------------------------------------------------------
for field in Package Version Architecture Maintainer Section Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control file has no $field"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed from the binaries by dpkg-shlibdeps.
for lib in libc6 libqt6core6 libqt6widgets6; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib"
done

# ---- contents ------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$scratch/contents"
expect=(/usr/lib/vorn/liblight.so /usr/share/doc/vorn/copyright /usr/share/doc/vorn/changelog.gz
        "/usr/share/vorn/registry/CLSID/{3F6A82E3-9121-431C-BD55-B12C8F9D354D}.reg")
for exe in "${executables[@]}"; do
    expect+=("/usr/bin/$exe" "/usr/share/man/man1/$exe.1.gz")
done
recording_service=0
if [[ " ${executables[*]} " == *" vorntool "* ]]; then
    recording_service=1
    expect+=("/usr/lib/systemd/system/vorn-record@.service" /etc/vorn/record.conf /usr/share/doc/vorn/unattended.md)
fi
for program in "${programs[@]}"; do
    expect+=("/usr/share/applications/$program.desktop")
done
if [ ${#programs[@]} -gt 0 ]; then
    for size in 16 22 24 32 48 64 128 256; do
        expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/vorn.png")
    done
fi
for path in "${expect[@]}"; do
    grep -qxF "$path" "$scratch/contents" || fail "the package lacks $path"
done
# Outside /usr only the recording service's settings, a conffile.
if grep -v '^/usr/' "$scratch/contents" | grep -v '^/etc/\(vorn/\(record.conf\)\?\)\?$' | grep -qv '^/$'; then
    fail "the package installs outside /usr: $(grep -v '^/usr/' "$scratch/contents")"
fi
if [ $recording_service -eq 1 ]; then
    dpkg-deb -I "$deb" conffiles | grep -qx /etc/vorn/record.conf ||
        fail "/etc/vorn/record.conf is not a conffile"
fi

# ---- lintian ---------------------------------------------------------------
# One warning stays (the README says why): CPack's maintainer scripts call
# ldconfig for the library under /usr/lib/vorn.
echo "== lintian"
lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb" \
    > "$scratch/lintian.log" 2>&1
lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.log"
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings"

# ---- the unpacked tree -----------------------------------------------------
root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"

echo "== desktop-file-validate"
for program in "${programs[@]}"; do
    out=$(desktop-file-validate "$root/usr/share/applications/$program.desktop" 2>&1) ||
        fail "desktop-file-validate $program.desktop: $out"
    [ -z "$out" ] || fail "desktop-file-validate $program.desktop: $out"
    grep -qx "Exec=$program --home" "$root/usr/share/applications/$program.desktop" ||
        fail "$program.desktop does not start $program in the home folder"
done

echo "== manual pages"
for exe in "${executables[@]}"; do
    page="$root/usr/share/man/man1/$exe.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man --warnings $exe.1: $warnings"
    lexgrog "$page" > /dev/null || fail "lexgrog cannot read the NAME of $exe.1"
    zcat "$page" | grep -q '^\.SH ENVIRONMENT' || fail "$exe.1 has no ENVIRONMENT section"
    zcat "$page" | grep -q '^\.SH FILES' || fail "$exe.1 has no FILES section"
done

for exe in "${executables[@]}"; do
    file -b "$root/usr/bin/$exe" | grep -q ', stripped' || fail "/usr/bin/$exe is not stripped"
done

# The template unit as systemd reads it, for an instance, inside the
# unpacked tree (its /usr/bin/vorntool) with this machine's own units
# beside it (the targets it names).
if [ $recording_service -eq 1 ]; then
    if command -v systemd-analyze > /dev/null && [ -d /lib/systemd/system ]; then
        echo "== systemd-analyze verify vorn-record@A.service"
        units="$root/usr/lib/systemd/system"
        for unit in /lib/systemd/system/*; do
            [ -e "$units/$(basename "$unit")" ] || cp -a "$unit" "$units/"
        done
        mkdir -p "$root/etc/systemd/system"
        out=$(systemd-analyze verify --man=no --root="$root" vorn-record@A.service 2>&1) ||
            fail "systemd-analyze verify: $out"
        [ -z "$out" ] || fail "systemd-analyze verify: $out"
        grep -q '^VORN_ROTATE=' "$root/etc/vorn/record.conf" || fail "record.conf sets no VORN_ROTATE"
    else
        echo "systemd-analyze is not installed: the recording service's unit is not verified"
    fi
fi
# ---- the real card without root ---------------------------------------------
# The udev rule, its helper, and the postinst that makes the group vorn.
echo "== udev rule for the VFIO group node"
rule="$root/usr/lib/udev/rules.d/70-vorn-vfio.rules"
helper="$root/usr/lib/vorn/vorn-vfio-group"
[ -f "$rule" ] || fail "the package has no $rule"
grep -q '^SUBSYSTEM=="vfio".*PROGRAM="/usr/lib/vorn/vorn-vfio-group %k".*GROUP="vorn", MODE="0660"' "$rule" ||
    fail "70-vorn-vfio.rules does not give the group vorn the VFIO group node: $(cat "$rule")"
[ -x "$helper" ] || fail "the package has no executable $helper"
dpkg-deb -e "$deb" "$scratch/control"
grep -q 'addgroup --system vorn' "$scratch/control/postinst" || fail "the postinst does not make the group vorn"
[[ $depends == *adduser* ]] || fail "the postinst's addgroup needs Depends: adduser"

# The helper on a scratch sysfs: a group with a DAVUR1 (vendor 0x10e8, three
# I/O and two memory BARs) matches; another vendor, another layout, a group
# that is not there and a name that is no group number do not.
sysfs="$scratch/sysfs"
make_function() {   # group address vendor resource-lines...
    local group=$1 address=$2 vendor=$3
    shift 3
    mkdir -p "$sysfs/devices/$address" "$sysfs/kernel/iommu_groups/$group/devices"
    echo "$vendor" > "$sysfs/devices/$address/vendor"
    printf '%s\n' "$@" > "$sysfs/devices/$address/resource"
    ln -s "../../../../devices/$address" "$sysfs/kernel/iommu_groups/$group/devices/$address"
}
io() { echo "0x000000000000$1 0x000000000000$2 0x0000000000040101"; }
mem() { echo "0x00000000$1 0x00000000$2 0x0000000000040200"; }
none="0x0000000000000000 0x0000000000000000 0x0000000000000000"
make_function 7 0000:03:00.0 0x10e8 "$(io e800 e83f)" "$(io e400 e43f)" "$(io e000 e00f)" \
    "$(mem febff000 febff03f)" "$(mem fe800000 fe8fffff)" "$none" "$none"
make_function 8 0000:04:00.0 0x8086 "$(io e800 e83f)" "$(io e400 e43f)" "$(io e000 e00f)" \
    "$(mem febff000 febff03f)" "$(mem fe800000 fe8fffff)" "$none"
make_function 9 0000:05:00.0 0x10e8 "$(io d000 d03f)" "$(mem fd000000 fd0fffff)" "$none" "$none" "$none" "$none"
"$helper" 7 "$sysfs" || fail "vorn-vfio-group does not match the group of a DAVUR1"
for group in 8 9 10 x7 ""; do
    ! "$helper" "$group" "$sysfs" || fail "vorn-vfio-group matches group '$group', which holds no DAVUR1"
done
file -b "$root/usr/lib/vorn/liblight.so" | grep -q ', stripped' || fail "liblight.so is not stripped"

# A program of the unpacked tree with nothing of this machine's user: a
# fresh HOME, no user registry, the unpacked /usr/share as the only data
# folder, the simulated card, the offscreen platform.
# Runs in the caller's process (exec): started with &, $! is the program's.
exec_clean() {
    local data_dirs=$1
    shift
    cd "$scratch/run" && exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$scratch/home" \
        XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$data_dirs" \
        VORN_CARD=sim VORN_BEEP=off QT_QPA_PLATFORM=offscreen "$@"
}
run_clean() { (exec_clean "$@"); }

echo "== --version"
for exe in "${executables[@]}"; do
    version=$(run_clean "$root/usr/share" "$root/usr/bin/$exe" --version 2> /dev/null) ||
        fail "$exe --version failed"
    # The frame's programs and vornregsvr name the suite's version; vorntool
    # answers in its own words.
    if [ "$exe" = vorntool ]; then
        [ -n "$version" ] || fail "vorntool --version says nothing"
    else
        [[ $version == *" 1.0" ]] || fail "$exe --version says '$version'"
    fi
    echo "$exe: $version"
done

# The desktop entries: each program, started by its entry's Exec line from
# a launcher's working folder that is not the home folder, works in the
# home folder (where VORNRecord's recordings go).
echo "== the desktop entries' working folder"
home=$(realpath "$scratch/home")
for program in "${programs[@]}"; do
    exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$program.desktop")
    read -r -a words <<< "$exec_line"
    words[0]="$root/usr/bin/${words[0]}"
    (exec_clean "$root/usr/share" "${words[@]}" > /dev/null 2> "$scratch/$program.entry.log") &
    pid=$!
    cwd=""
    for _ in $(seq 1 100); do
        cwd=$(readlink "/proc/$pid/cwd" 2> /dev/null)
        [ "$cwd" = "$home" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ "$cwd" = "$home" ] ||
        { cat "$scratch/$program.entry.log"; fail "$program from its desktop entry works in '$cwd', not in $home"; }
    echo "$program: $exec_line works in the home folder"
done

# Starts the unpacked VORNRecord, waits until the marker of what it did at
# start-up shows (its LED library mapped, or a trace line), then ends it.
# $1: XDG_DATA_DIRS, $2: "library" or "trace", $3: the trace file.
start_record() {
    local data_dirs=$1 wait_for=$2 trace=$3 pid seen=0 library
    library=$(realpath "$root/usr/lib/vorn/liblight.so")
    (exec_clean "$data_dirs" "$root/usr/bin/vornrecord" 2> "$trace" > /dev/null) &
    pid=$!
    for _ in $(seq 1 200); do
        if [ "$wait_for" = library ]; then
            grep -qF "$library" "/proc/$pid/maps" 2> /dev/null && seen=1
        else
            grep -q 'left empty' "$trace" && seen=1
        fi
        [ $seen -eq 1 ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    # The hidden Stream Status dialog hosted its LEDs during start-up; a
    # moment more lets a late trace line show.
    sleep 0.5
    kill -0 "$pid" 2> /dev/null || { cat "$trace"; fail "vornrecord ended by itself"; }
    kill -TERM "$pid"
    wait "$pid" 2> /dev/null
    [ $seen -eq 1 ]
}

if [[ " ${programs[*]} " == *" vornrecord "* ]]; then
    echo "== VORNRecord from the unpacked tree, fresh HOME, system registration only"
    start_record "$root/usr/share" library "$scratch/record.trace" ||
        { cat "$scratch/record.trace"; fail "vornrecord did not load $root/usr/lib/vorn/liblight.so"; }
    if grep -E 'not registered|left empty|cannot load' "$scratch/record.trace"; then
        fail "vornrecord could not host its LEDs from the system registration"
    fi
    [ ! -e "$scratch/home/.local/share/vorn" ] || fail "vornrecord wrote a user registry"

    # The same start without the package's data folder says that the class
    # is not registered: so the check above would have seen it.
    start_record "$scratch/empty" trace "$scratch/unregistered.trace" ||
        { cat "$scratch/unregistered.trace"; fail "no trace line without the system registration"; }
    grep -q '{3F6A82E3-9121-431C-BD55-B12C8F9D354D} is not registered' "$scratch/unregistered.trace" ||
        { cat "$scratch/unregistered.trace"; fail "unexpected trace without the system registration"; }
else
    echo "vornrecord is not built: its start from the package is not checked"
fi

echo "PASS: $deb"
