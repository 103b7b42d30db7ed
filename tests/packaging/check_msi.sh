#!/usr/bin/env bash
# Checks the Windows installer that scripts/package.sh built (dist/TESKMod-<version>-win32.msi):
# - its tables (msiinfo): Windows Installer 3.1 at most and no table of a later one, a
#   per-machine installation, the site's properties, the service installed by -I and
#   stopped and deleted on removal, the settings file kept, the zip's files;
# - under Wine, in a prefix of its own that the service manager runs in: a silent
#   installation with properties gives a running service that serves the given port and
#   description, with its event-log source; an upgrade from an older build (made here
#   with a lower version, and one file more) keeps the settings file as edited after
#   the first installation and replaces the programs; a repair keeps the file too; the
#   removal takes the service, the programs and the event-log source away and leaves
#   the edited settings file.
# Runs in a network namespace of its own (scripts/test.sh: private_network), so the
# ports meet no other service. Ends with one line "N passed, N failed".
#   check_msi.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
HERE=$ROOT/tests/packaging

passed=0
failed=0
log_dir=$ROOT/build/test-logs/msi
mkdir -p "$log_dir"
work=$(mktemp -d /tmp/teskmod-msi.XXXXXX)

source scripts/wine_env.sh
# A prefix of the installer's own: the installations below change its registry.
export WINEPREFIX=$ROOT/build/wineprefix-msi-$WINE_PRESET
cleanup() {
    wineserver -k 2>/dev/null
    wine_end_prefix_processes 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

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
problems=0
problem() {
    echo "$*"
    problems=$((problems + 1))
}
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
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

version=$(cat build/win32/packaging/version 2>/dev/null)
msi=$ROOT/dist/TESKMod-$version-win32.msi
folder=$ROOT/build/package/TESKMod-$version-win32  # the zip's folder, which the msi holds
echo "== installer $msi"
if [ -z "$version" ] || [ ! -f "$msi" ] || [ ! -d "$folder" ]; then
    echo "   FAIL  no installer: scripts/package.sh makes $msi"
    failed=1
    finish
fi

# ---- the tables -----------------------------------------------------------------
table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
check_tables() {
    local suminfo installer
    suminfo=$(msiinfo suminfo "$msi")
    echo "$suminfo"
    installer=$(sed -n 's/^Version: \([0-9]*\).*/\1/p' <<<"$suminfo")
    expect "Windows Installer 3.1 (301) or older (got: ${installer:-none})" test "${installer:-999}" -le 301
    # Tables that only Windows Installer 4.0 and later read.
    local later
    later=$(msiinfo tables "$msi" | grep -xE 'MsiServiceConfig|MsiServiceConfigFailureActions|MsiLockPermissionsEx|MsiEmbeddedUI|MsiEmbeddedChainer|MsiPackageCertificate|MsiPatchCertificate|MsiShortcutProperty|MsiPrint|MsiAssemblyName')
    expect "no table of a later Windows Installer (got: $later)" test -z "$later"

    local properties
    properties=$(table Property)
    expect "a per-machine installation (ALLUSERS=1)" grep -qx $'ALLUSERS\t1' <<<"$properties"
    expect "the product's version $version" grep -qx $'ProductVersion\t'"$version" <<<"$properties"
    local secure property
    secure=$(sed -n 's/^SecureCustomProperties\t//p' <<<"$properties")
    local actions
    actions=$(table CustomAction)
    echo "$actions"
    for property in PORT DESC LOCATION ALLOW READONLY DATACENTER_IP METRICS_PORT TLS_PORT; do
        expect "$property among the secure properties" grep -qE "(^|;)$property(;|$)" <<<"$secure"
        expect "$property passed to -W" grep -qF "=[$property]\"" <<<"$actions"
    done
    # 3090: an installed program, run in the elevated part of the installation.
    expect "-I run from the installed TESKModSvc.exe" grep -qx $'InstallService\t3090\tTESKModSvc.exe\t-I\t' <<<"$actions"
    local sequence
    sequence=$(table InstallExecuteSequence)
    expect "-W on a first installation only" \
        grep -qx $'WriteSiteSettings\tNOT Installed AND NOT WIX_UPGRADE_DETECTED\t[0-9]*' <<<"$sequence"
    expect "-I on a new installation only" grep -qx $'InstallService\tNOT Installed\t[0-9]*' <<<"$sequence"
    local order
    order=$(awk -F'\t' '{ print $3, $1 }' <<<"$sequence" | sort -n | awk '{ print $2 }' | tr '\n' ' ')
    expect "the older version removed before the files, then -W, and -I last (got: $order)" \
        grep -qE 'InstallInitialize RemoveExistingProducts .*InstallFiles WriteSiteSettings .*InstallService InstallFinalize ' <<<"$order"
    # 160: stopped (32) and deleted (128) on removal, and waited for.
    expect "the service TESKMod stopped and deleted on removal" \
        grep -qx $'StopAndRemoveService\tTESKMod\t160\t\t1\tService' <<<"$(table ServiceControl)"
    expect "the settings file never overwritten nor removed (attributes 144)" \
        grep -qE $'^Settings\t[^\t]*\tINSTALLDIR\t144\t' <<<"$(table Component)"
    expect "the event-log source's message file, expandable" \
        grep -qF $'EventMessageFile\t#%[#TESKModSvc.exe]' <<<"$(table Registry)"
    expect "installed into Program Files\\TESKMod" grep -qx $'INSTALLDIR\tProgramFilesFolder\tTESKMod' <<<"$(table Directory)"
    # The zip's files, no more and no fewer.
    diff <(ls "$folder" | sort) <(table File | cut -f3 | sed 's/^.*|//' | sort) ||
        problem "the installer's files differ from the zip's (< zip, > installer)"
    verdict
}
run_check msi-tables check_tables

# ---- under Wine -----------------------------------------------------------------
if [ "$WINE_PRESET" != win32 ]; then
    # The installer runs the 32-bit TESKModSvc.exe: nothing to try where Wine cannot.
    echo "   skip  msi-wine: this host's Wine runs no 32-bit programs (scripts/wine_env.sh)"
    finish
fi
[ -n "${TESK_PRIVATE_NETWORK:-}" ] && ip link set lo up
rm -rf "$WINEPREFIX"
wine_ready
wineserver -p  # the service manager and the service outlive each msiexec
installed="$WINEPREFIX/drive_c/Program Files/TESKMod"
port=15140

# An older build of the same installer, with one file that the current one lacks.
old_version=0.9.0
cp -a "$folder" "$work/old"
echo "only in $old_version" >"$work/old/only-in-old.txt"
bash scripts/build_msi.sh "$work/old" "$old_version" "$work/old.msi" >"$log_dir/build-old.log" 2>&1 ||
    problem "build_msi.sh $old_version failed ($log_dir/build-old.log)"

msiexec_run() {  # name args...: msiexec with a log of its own
    local name=$1
    shift
    "$WINE_BIN" msiexec "$@" /qn /l*v "Z:${log_dir//\//\\}\\$name.msiexec.log" </dev/null
}
description() { /usr/bin/python3 "$HERE/modbus_read.py" 127.0.0.1 "$1" 174 16 --text; }
state() { "$WINE_BIN" sc query TESKMod 2>/dev/null | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
running() {
    for _ in $(seq 60); do [ "$(state)" = RUNNING ] && return 0; sleep 0.5; done
    return 1
}
registry() { "$WINE_BIN" reg query "$@" 2>&1 | tr -d '\r'; }
event_source() { registry 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\TESKMod'; }
product() { registry "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{$1}" /v DisplayVersion; }
product_code() {
    /usr/bin/python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID("5f1c7e2a-3d4b-4c8e-9a61-2b7d0e4f9c13"), "TESKMod " + sys.argv[1])).upper())' "$1"
}
setting() { tr -d '\r' <"$installed/TESKMod.ini" | sed -n "/^\[$1\]/,/^\[/s/^$2=//p" | head -1; }

check_install() {
    msiexec_run install /i "Z:${work//\//\\}\\old.msi" PORT=$port "DESC=Press hall 4" "LOCATION=Plant Nord" \
        ALLOW=127.0.0.0/8 READONLY=1 DATACENTER_IP=10.9.8.7 METRICS_PORT=19100 TLS_PORT=15802 ||
        problem "msiexec /i exit $?"
    expect "the service running" running
    "$WINE_BIN" sc query TESKMod
    # The service's entry as the service manager keeps it (Wine's sc has no qc).
    local entry
    entry=$(registry 'HKLM\SYSTEM\CurrentControlSet\Services\TESKMod')
    echo "$entry"
    expect "started automatically" grep -qE '^ +Start +REG_DWORD +0x2$' <<<"$entry"
    expect "named Orvanta TESK Server" grep -qE '^ +DisplayName +REG_SZ +Orvanta TESK Server$' <<<"$entry"
    expect "run from Program Files\\TESKMod" \
        grep -qE '^ +ImagePath +REG_(EXPAND_)?SZ +"C:\\Program Files\\TESKMod\\TESKModSvc\.exe"$' <<<"$entry"
    local pair section key value
    for pair in SYSTEM/Port=$port "SYSTEM/DESC=Press hall 4" "SYSTEM/Location=Plant Nord" ACCESS/Allow=127.0.0.0/8 \
                ACCESS/ReadOnly=1 DataCenter/IP=10.9.8.7 METRICS/Port=19100 TLS/Port=15802; do
        section=${pair%%/*}
        key=${pair#*/}
        value=${key#*=}
        key=${key%%=*}
        expect "$section/$key=$value in TESKMod.ini (got: $(setting "$section" "$key"))" \
            test "$(setting "$section" "$key")" = "$value"
    done
    expect "the description read over Modbus TCP on port $port" test "$(description $port)" = "Press hall 4"
    local source
    source=$(event_source)
    echo "$source"
    expect "the event-log source's message file, the installed executable" \
        grep -qE 'EventMessageFile +REG_EXPAND_SZ +C:\\Program Files\\TESKMod\\TESKModSvc\.exe$' <<<"$source"
    expect "the event-log source's types" grep -qE 'TypesSupported +REG_DWORD +0x3$' <<<"$source"
    expect "version $old_version registered" grep -q "$old_version" <<<"$(product "$(product_code $old_version)")"
    verdict
}
run_check msi-wine-install check_install

check_upgrade() {
    # The site edits the file after the first installation.
    sed -i 's/^DESC=.*/DESC=Edited on site\r/' "$installed/TESKMod.ini"
    msiexec_run upgrade /i "Z:${msi//\//\\}" PORT=15999 "DESC=Not taken" || problem "msiexec /i (upgrade) exit $?"
    expect "the service running" running
    expect "the edited description kept" test "$(setting SYSTEM DESC)" = "Edited on site"
    expect "the port of the first installation kept" test "$(setting SYSTEM Port)" = $port
    expect "the edited description served on port $port" test "$(description $port)" = "Edited on site"
    expect "the older version's own file removed" test ! -e "$installed/only-in-old.txt"
    expect "the current programs installed" cmp "$folder/TESKModSvc.exe" "$installed/TESKModSvc.exe"
    expect "version $version registered" grep -q "$version" <<<"$(product "$(product_code "$version")")"
    expect "version $old_version no longer registered" \
        grep -q 'Unable to find' <<<"$(product "$(product_code $old_version)")"
    # The older installer refuses to go over the newer version.
    msiexec_run downgrade /i "Z:${work//\//\\}\\old.msi" && problem "the older installer installed over the newer"
    expect "version $version still registered" grep -q "$version" <<<"$(product "$(product_code "$version")")"
    expect "the current programs kept" cmp "$folder/TESKModSvc.exe" "$installed/TESKModSvc.exe"
    verdict
}
run_check msi-wine-upgrade check_upgrade

check_repair() {
    rm -f "$installed/tesk_discover.exe"
    # A repair as msiexec /fa makes it (Wine's msiexec has no /f): every file again,
    # missing or not.
    msiexec_run repair /i "Z:${msi//\//\\}" REINSTALL=ALL REINSTALLMODE=amus "DESC=Not taken either" ||
        problem "msiexec /i REINSTALL=ALL exit $?"
    expect "a removed program restored" test -f "$installed/tesk_discover.exe"
    expect "the edited description kept" test "$(setting SYSTEM DESC)" = "Edited on site"
    expect "the service running" running
    verdict
}
run_check msi-wine-repair check_repair

check_remove() {
    msiexec_run remove /x "Z:${msi//\//\\}" || problem "msiexec /x exit $?"
    expect "no service TESKMod" test -z "$("$WINE_BIN" sc query TESKMod 2>/dev/null)"
    expect "nothing serves port $port" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null"
    local left
    left=$(ls "$installed" 2>/dev/null | tr '\n' ' ')
    expect "only the settings file left (got: $left)" test "$left" = "TESKMod.ini "
    expect "the edited settings file kept" test "$(setting SYSTEM DESC)" = "Edited on site"
    expect "no event-log source" grep -q 'Unable to find' <<<"$(event_source)"
    expect "version $version no longer registered" grep -q 'Unable to find' <<<"$(product "$(product_code "$version")")"
    verdict
}
run_check msi-wine-remove check_remove

finish
