#!/usr/bin/env bash
# Builds the packages with scripts/package.sh and checks them:
# - the Debian package: control data, the exact file list, the unit's exposure as
#   systemd-analyze rates it (at most 3.0), lintian (no errors), a service started from
#   an unpacked copy (dpkg -x) that finds its settings through the link beside it, and,
#   as root where no teskmod package is installed, a real dpkg -i / -r / -P round trip
#   with the installed service started through the real link and run as its unit runs it
#   (its user, its capabilities: compare_figures.sh);
# - the Windows zip: the exact file list, 32-bit programs whose imported libraries are
#   all in the zip or Windows' own, and its text files.
# Ends with one line "N passed, N failed, N skipped"; exit status 1 on any failure.
#   check_packages.sh [--no-build]   (--no-build: check what dist/ holds)
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
HERE=$ROOT/tests/packaging

passed=0
failed=0
skipped=0
log_dir=$ROOT/build/test-logs/packaging
mkdir -p "$log_dir"
work=$(mktemp -d /tmp/teskmod-packages.XXXXXX)
installed_here=""

cleanup() {
    # Never leave the package of a failed round trip on the machine.
    if [ -n "$installed_here" ]; then dpkg_wait --purge teskmod >/dev/null 2>&1; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A check is a function that prints what it finds wrong and returns non-zero then.
run_check() {
    local name=$1 log="$log_dir/$1.log"
    shift
    if "$@" >"$log" 2>&1; then
        echo "   ok    $name"
        passed=$((passed + 1))
    else
        echo "   FAIL  $name ($log)"
        sed -n '1,30s/^/         /p' "$log"
        failed=$((failed + 1))
    fi
}
skip_check() {
    echo "   skip  $1: $2"
    skipped=$((skipped + 1))
}

problems=0
problem() {
    echo "$*"
    problems=$((problems + 1))
}
# expect DESCRIPTION COMMAND...: a problem unless the command succeeds.
expect() {
    local what=$1
    shift
    "$@" || problem "expected: $what"
}
verdict() {
    local count=$problems
    problems=0
    [ "$count" -eq 0 ]
}

# Runs a command in a network namespace of its own where the host allows it.
in_private_network() {
    if unshare -n true 2>/dev/null; then
        TESK_PRIVATE_NETWORK=1 unshare -n "$@"
    else
        "$@"
    fi
}
# A port for the services under test: any in a private network, else a free one.
test_port() {
    if unshare -n true 2>/dev/null; then
        echo 15123
    else
        python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    fi
}

# dpkg, waiting while another package tool holds the database lock.
dpkg_wait() {
    local out rc
    for _ in $(seq 120); do
        out=$(dpkg "$@" 2>&1)
        rc=$?
        if [ "$rc" -eq 0 ] || ! grep -q 'lock' <<<"$out"; then
            printf '%s\n' "$out"
            return "$rc"
        fi
        sleep 1
    done
    printf '%s\n' "$out"
    return "$rc"
}

# Sets DESC and Port in a settings file, writing through the given path (a link).
write_settings() {
    local path=$1 description=$2 port=$3 text
    text=$(sed -e "s/^DESC=.*/DESC=$description/" -e "s/^Port=.*/Port=$port/" "$path") || return 1
    printf '%s\n' "$text" >"$path"
}

# Starts SERVICE in a private network and checks that it serves its description on the
# port from its settings and answers tesk_discover.
check_service_answers() {
    local service=$1 discover=$2 port=$3 description=$4 name=$5 out
    out=$(in_private_network bash "$HERE/probe_service.sh" "$service" "$discover" "$port" \
        "$log_dir/$name-service.log")
    echo "$out"
    expect "the description \"$description\" read over Modbus TCP on port $port" \
        grep -qxF "description: $description" <<<"$out"
    expect "tesk_discover finds the service on port $port" \
        grep -qx 'discover exit: 0' <<<"$out"
    expect "tesk_discover prints the service's address" \
        grep -q '^service at 127\.0\.0\.1 ' <<<"$out"
}

# ---- the packages ---------------------------------------------------------------
version=""
deb=""
zip=""
build_packages() {
    if [ "${1:-}" != --no-build ]; then
        bash scripts/package.sh || { problem "scripts/package.sh failed"; verdict; return; }
    fi
    version=$(cat build/native/packaging/version 2>/dev/null)
    expect "a version from the CMake project" test -n "$version"
    deb=dist/teskmod_${version}_$(dpkg --print-architecture).deb
    zip=dist/TESKMod-${version}-win32.zip
    expect "$deb" test -f "$deb"
    expect "$zip" test -f "$zip"
    verdict
}
echo "== packages"
run_check package-build build_packages "$@"
if [ "$failed" -gt 0 ]; then
    echo "$passed passed, $failed failed, $skipped skipped"
    exit 1
fi

# The status tool joins both packages wherever its sources are.
with_status=""
if [ -f tools/tesk_status.cpp ]; then with_status=1; fi

# ---- Debian package: control data -----------------------------------------------
check_deb_control() {
    local field arch
    arch=$(dpkg --print-architecture)
    dpkg-deb -I "$deb"
    for field in "Package=teskmod" "Version=$version" "Architecture=$arch"; do
        expect "control field ${field%%=*}: ${field#*=}" \
            test "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}"
    done
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    expect "Depends names libc6 and libstdc++6 (got: $depends)" \
        grep -qE '(^|, )libc6 .*(, )libstdc\+\+6 ' <<<"$depends"
    expect "a Maintainer" test -n "$(dpkg-deb -f "$deb" Maintainer)"
    expect "an Installed-Size" grep -qxE '[0-9]+' <<<"$(dpkg-deb -f "$deb" Installed-Size)"
    dpkg-deb -e "$deb" "$work/control" || problem "dpkg-deb -e failed"
    expect "the one conffile /etc/teskmod/TESKMod.ini" \
        test "$(cat "$work/control/conffiles")" = /etc/teskmod/TESKMod.ini
    local script
    for script in postinst prerm postrm; do
        expect "an executable $script" test -x "$work/control/$script"
        expect "$script passes sh -n" sh -n "$work/control/$script"
    done
    verdict
}
run_check deb-control check_deb_control

# ---- Debian package: file list ---------------------------------------------------
check_deb_files() {
    local expected actual tool
    {
        echo "-rw-r--r-- root/root ./etc/teskmod/TESKMod.ini"
        echo "-rw-r--r-- root/root ./lib/systemd/system/teskmod.service"
        for tool in TESKModSvc tesk_discover debug_screen_viewer ${with_status:+tesk_status}; do
            echo "-rwxr-xr-x root/root ./usr/lib/teskmod/$tool"
        done
        echo "-rw-r--r-- root/root ./usr/lib/teskmod/libTesk4.so"
        echo "-rw-r--r-- root/root ./usr/lib/teskmod/libWinRing0.so"
        echo "lrwxrwxrwx root/root ./usr/lib/teskmod/TESKMod.ini -> /etc/teskmod/TESKMod.ini"
        echo "-rw-r--r-- root/root ./usr/share/man/man8/TESKModSvc.8.gz"
        for tool in tesk_discover ${with_status:+tesk_status}; do
            echo "lrwxrwxrwx root/root ./usr/bin/$tool -> ../lib/teskmod/$tool"
            if [ -f "packaging/man/$tool.1" ]; then
                echo "-rw-r--r-- root/root ./usr/share/man/man1/$tool.1.gz"
            fi
        done
        for doc in README.md register-map.md settings.md service.md sessions.md security.md metrics.md \
                   tools.md readings.md copyright changelog.gz; do
            echo "-rw-r--r-- root/root ./usr/share/doc/teskmod/$doc"
        done
    } | sort >"$work/expected-files"
    # Mode, owner and name of everything but folders (columns 3-5 are size and time).
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort \
        >"$work/actual-files"
    dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' \
        >"$work/odd-folders"
    if ! diff -u "$work/expected-files" "$work/actual-files"; then
        problem "the package's files differ from the list above (- expected, + found)"
    fi
    expect "every folder drwxr-xr-x root/root" test ! -s "$work/odd-folders"
    cat "$work/odd-folders"

    local unit
    unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/teskmod.service)
    expect "the unit starts /usr/lib/teskmod/TESKModSvc -S" \
        grep -qx 'ExecStart=/usr/lib/teskmod/TESKModSvc -S' <<<"$unit"
    expect "the unit is wanted by multi-user.target" \
        grep -qx 'WantedBy=multi-user.target' <<<"$unit"
    expect "the unit runs as the user teskmod" grep -qx 'User=teskmod' <<<"$unit"
    local line
    for line in Type=notify NotifyAccess=main WatchdogSec=30; do
        expect "the unit has $line" grep -qx "$line" <<<"$unit"
    done
    expect "the unit starts the server again after a failure, after a pause" \
        grep -qx 'RestartSec=5' <<<"$unit"
    expect "the package depends on adduser, which its postinst runs" \
        grep -qE '(^|, )adduser($|,)' <<<"$(dpkg-deb -f "$deb" Depends)"
    verdict
}
run_check deb-files check_deb_files

# systemd's own rating of the unit's exposure: at most 3.0 ("OK" or better).
check_unit_security() {
    local folder=$work/unit out level
    mkdir -p "$folder"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/teskmod.service \
        >"$folder/teskmod.service"
    out=$(cd "$folder" && systemd-analyze security --offline=true teskmod.service 2>&1)
    grep -E '^✗|exposure level' <<<"$out"
    level=$(sed -n 's/.*Overall exposure level for teskmod.service: \([0-9.]*\).*/\1/p' <<<"$out")
    expect "a rating from systemd-analyze (got: ${level:-none})" test -n "$level"
    expect "an exposure of at most 3.0 (got: $level)" \
        awk -v level="${level:-99}" 'BEGIN { exit !(level <= 3.0) }'
    verdict
}
# systemd's own reading of the unit, against the machine's units and the unpacked
# package (its ExecStart must be there): no error and no warning.
check_unit_verify() {
    local root=$work/verify out rc
    mkdir -p "$root/lib/systemd/system"
    cp -a /lib/systemd/system/. "$root/lib/systemd/system/" 2>/dev/null
    # The system's own programs the unit names (its reload's kill), as on a real system.
    mkdir -p "$root/bin"
    cp "$(readlink -f /bin/kill)" "$root/bin/kill"
    dpkg -x "$deb" "$root" || { problem "dpkg -x failed"; verdict; return; }
    out=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/teskmod.service 2>&1)
    rc=$?
    echo "$out"
    expect "systemd-analyze verify exits 0 (it gave $rc)" test "$rc" -eq 0
    expect "systemd-analyze verify says nothing of the unit" test -z "$out"
    verdict
}
if command -v systemd-analyze >/dev/null; then
    run_check deb-unit-security check_unit_security
    run_check deb-unit-verify check_unit_verify
else
    skip_check deb-unit-security "no systemd-analyze here"
    skip_check deb-unit-verify "no systemd-analyze here"
fi

check_lintian() {
    local out rc
    out=$(lintian --info --pedantic --fail-on error "$deb" 2>&1)
    rc=$?
    grep -v '^running with root privileges' <<<"$out"
    # Exit status 1: tags of error severity; 2: lintian itself failed.
    expect "lintian exits 0 (it gave $rc)" test "$rc" -eq 0
    expect "no lintian errors" test -z "$(grep '^E: ' <<<"$out")"
    verdict
}
run_check deb-lintian check_lintian
# Warnings are shown, not failed: docs/service.md, "Debian (and derivatives, amd64)", explains the ones we keep.
grep -E '^W: ' "$log_dir/deb-lintian.log" | sed 's/^/         /'

# ---- Debian package: unpacked into a scratch root -------------------------------
check_scratch_root() {
    local root=$work/root lib port elf
    dpkg -x "$deb" "$root" || { problem "dpkg -x failed"; verdict; return; }
    lib=$root/usr/lib/teskmod
    (cd "$root" && md5sum --quiet -c "$work/control/md5sums") || problem "md5sums do not match"
    # The programs find our libraries beside them wherever the tree lies.
    for elf in "$lib"/* "$root"/usr/bin/*; do
        case $elf in *.ini) continue ;; esac
        if ldd "$elf" | grep -q 'not found'; then
            ldd "$elf"
            problem "$elf: a library is not found"
        fi
    done
    expect "TESKModSvc uses the libTesk4.so beside it" \
        grep -qF "libTesk4.so => $lib/libTesk4.so" <<<"$(ldd "$lib/TESKModSvc")"

    # The link points to the conffile in /etc; here it is pointed at this tree's /etc, and
    # the settings are written through it.
    expect "the settings link points to /etc/teskmod/TESKMod.ini" \
        test "$(readlink "$lib/TESKMod.ini")" = /etc/teskmod/TESKMod.ini
    ln -sfn "$root/etc/teskmod/TESKMod.ini" "$lib/TESKMod.ini"
    port=$(test_port)
    write_settings "$lib/TESKMod.ini" "scratch root $port" "$port" || problem "settings not written"
    expect "the settings still a link" test -L "$lib/TESKMod.ini"
    expect "the settings written into etc/teskmod/TESKMod.ini" \
        grep -qx "Port=$port" "$root/etc/teskmod/TESKMod.ini"
    check_service_answers "$lib/TESKModSvc" "$root/usr/bin/tesk_discover" "$port" \
        "scratch root $port" scratch-root
    verdict
}
run_check deb-scratch-root check_scratch_root

# ---- Debian package: dpkg -i / -r / -P ------------------------------------------
roundtrip=""
if [ "$(id -u)" -ne 0 ]; then
    roundtrip="dpkg needs root"
elif dpkg-query -W -f='${db:Status-Abbrev}' teskmod 2>/dev/null | grep -qv '^un'; then
    roundtrip="a teskmod package is on this machine already; it is left alone"
fi
enable_link=/etc/systemd/system/multi-user.target.wants/teskmod.service

check_dpkg_install() {
    installed_here=1
    dpkg_wait -i "$deb" || problem "dpkg -i failed"
    expect "status installed" \
        test "$(dpkg-query -W -f='${db:Status-Abbrev}' teskmod)" = "ii "
    expect "the service in /usr/lib/teskmod" test -x /usr/lib/teskmod/TESKModSvc
    expect "the unit in /lib/systemd/system" test -f /lib/systemd/system/teskmod.service
    expect "tesk_discover on the PATH" test "$(command -v tesk_discover)" = /usr/bin/tesk_discover
    expect "the unit enabled ($enable_link)" \
        test "$(readlink "$enable_link")" = /lib/systemd/system/teskmod.service
    local account
    account=$(getent passwd teskmod)
    expect "the system user teskmod, without a login ($account)" \
        awk -F: '$3 < 1000 && $7 ~ /nologin$/ { ok = 1 } END { exit !ok }' <<<"$account"
    expect "the TLS folder /etc/teskmod/tls root:teskmod 0750 ($(stat -c '%U:%G %a' /etc/teskmod/tls 2>&1))" \
        test "$(stat -c '%U:%G %a' /etc/teskmod/tls 2>/dev/null)" = "root:teskmod 750"
    # The installed service, started as the unit starts it, finds its settings in /etc
    # through the link beside it.
    local port
    port=$(test_port)
    write_settings /usr/lib/teskmod/TESKMod.ini "installed $port" "$port" ||
        problem "settings not written"
    expect "the conffile changed through the link" \
        grep -qx "DESC=installed $port" /etc/teskmod/TESKMod.ini
    check_service_answers /usr/lib/teskmod/TESKModSvc tesk_discover "$port" "installed $port" \
        installed
    verdict
}

check_dpkg_remove() {
    dpkg_wait -r teskmod || problem "dpkg -r failed"
    expect "status config-files" test "$(dpkg-query -W -f='${db:Status-Abbrev}' teskmod)" = "rc "
    expect "/usr/lib/teskmod gone" test ! -e /usr/lib/teskmod
    expect "the unit gone" test ! -e /lib/systemd/system/teskmod.service
    expect "/usr/bin/tesk_discover gone" test ! -e /usr/bin/tesk_discover
    expect "the changed settings file kept" grep -qx 'DESC=installed .*' /etc/teskmod/TESKMod.ini
    verdict
}

check_dpkg_purge() {
    dpkg_wait -P teskmod || problem "dpkg -P failed"
    installed_here=""
    expect "no package left" \
        test -z "$(dpkg-query -W -f='${db:Status-Abbrev}' teskmod 2>/dev/null | grep -v '^un')"
    expect "/etc/teskmod gone" test ! -e /etc/teskmod
    expect "the enable link gone" test ! -e "$enable_link" -a ! -L "$enable_link"
    expect "the log folder gone" test ! -e /var/log/teskmod
    expect "the user teskmod kept, as Debian keeps system users" getent passwd teskmod
    local state
    state=$(find /var/lib/systemd/deb-systemd-helper-enabled -name "*teskmod*" 2>/dev/null)
    expect "no enable record left ($state)" test -z "$state"
    verdict
}

if [ -n "$roundtrip" ]; then
    skip_check dpkg-roundtrip "$roundtrip"
else
    run_check dpkg-install check_dpkg_install
    # The installed service, run as its unit runs it (its user, exactly its
    # capabilities), publishes the same figures as when root runs it.
    if unshare -n -m true 2>/dev/null; then
        run_check dpkg-unit-figures unshare -n -m bash "$HERE/compare_figures.sh" \
            /lib/systemd/system/teskmod.service "$(test_port)" "$log_dir/unit-figures"
    else
        skip_check dpkg-unit-figures "no network and mount namespaces of its own here"
    fi
    run_check dpkg-remove check_dpkg_remove
    run_check dpkg-purge check_dpkg_purge
fi

# ---- Windows zip ----------------------------------------------------------------
check_zip() {
    local name=TESKMod-$version-win32 folder program dll
    {
        echo "$name/"
        for file in TESKModSvc.exe Tesk4.dll tesk_discover.exe debug_screen_viewer.exe \
                    ${with_status:+tesk_status.exe} TESKMod.ini INSTALL.txt README.md \
                    register-map.md settings.md service.md sessions.md security.md metrics.md \
                    tools.md readings.md OpenSSL-LICENSE.txt; do
            echo "$name/$file"
        done
    } | sort >"$work/expected-zip"
    unzip -Z1 "$zip" | sort >"$work/actual-zip"
    if ! diff -u "$work/expected-zip" "$work/actual-zip"; then
        problem "the zip's files differ from the list above (- expected, + found)"
    fi
    unzip -q "$zip" -d "$work/zip" || problem "unzip failed"
    folder=$work/zip/$name
    for program in "$folder"/*.exe "$folder"/*.dll; do
        expect "${program##*/} is a 32-bit Windows program" \
            grep -q 'file format pei-i386' <<<"$(i686-w64-mingw32-objdump -f "$program")"
        for dll in $(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
            echo "${program##*/} imports $dll"
            grep -qxF "${dll,,}" packaging/windows/system-dlls.txt && continue
            [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
            problem "${program##*/} needs $dll, which is neither in the zip nor a system library"
        done
    done
    expect "TESKMod.ini with Windows line ends" grep -q $'^Port=5111\r$' "$folder/TESKMod.ini"
    local needle
    for needle in 'TESKModSvc.exe -I' 'TESKModSvc.exe -U' 'WinRing0.dll' "TESKMod $version"; do
        expect "INSTALL.txt names \"$needle\"" grep -qF "$needle" "$folder/INSTALL.txt"
    done
    expect "INSTALL.txt with Windows line ends" test "$(grep -c $'\r$' "$folder/INSTALL.txt")" \
        -eq "$(wc -l <"$folder/INSTALL.txt")"
    verdict
}
run_check zip-contents check_zip

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
