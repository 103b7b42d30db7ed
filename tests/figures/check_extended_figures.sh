#!/usr/bin/env bash
# The extended figures of the real service against what the system says: the native
# service's root volume and the Windows build's C: under Wine (Wine's C: is the Linux
# folder $WINEPREFIX/drive_c) are read over Modbus (input registers, pymodbus) and on
# the metrics page and compared with stat -f of the same folder, allowing the drift of a
# live disk in the free space; the uptime and boot time with /proc/uptime; tesk_status
# shows the block. A service without the switch publishes no input register and none of
# the metric families. Meant to run inside a private network namespace (scripts/test.sh
# runs it so); ends with "N passed, N failed".
#   check_extended_figures.sh [NATIVE_BUILD]   (default build/native; the Windows build
#                                               is the one scripts/wine_env.sh names)
set -uo pipefail
cd "$(dirname "$0")/../.."
NATIVE=${1:-build/native}
source scripts/wine_env.sh

source tests/check_common.sh
wine_used=1  # its Windows build always runs: Wine's server is ended at the end

# A folder with the executable, its board library and a settings file.
prepare() {  # prepare FOLDER EXECUTABLE LIBRARY MODBUS_PORT METRICS_PORT SWITCH
    mkdir -p "$1"
    cp "$2" "$3" "$1/"
    printf '[SYSTEM]\r\nPort=%s\r\n' "$4" >"$1/TESKMod.ini"
    [ "$6" = on ] && printf 'ExtendedFigures=1\r\n' >>"$1/TESKMod.ini"
    printf '[METRICS]\r\nPort=%s\r\n' "$5" >>"$1/TESKMod.ini"
}

# The input block, read until the sampler's first volume pass shows (at most 30 s).
read_block() {  # read_block MODBUS_PORT NAME
    for _ in $(seq 60); do
        /usr/bin/python3 tests/figures/read_input_block.py "$1" >"$scratch/$2.block" 2>&1 || return 1
        [ "$(awk 'NR == 1 { print $2 }' "$scratch/$2.block")" != 0 ] && return 0
        sleep 0.5
    done
    return 1
}

mib=1048576
# The figures stat -f gives for a folder: total bytes and bytes available.
stat_figures() {  # stat_figures FOLDER
    local blocks available size
    read -r blocks available size < <(stat -f -c '%b %a %S' "$1")
    echo $((blocks * size)) $((available * size))
}
# Free space may move while the two are read: 1 % of the total or 64 MiB, whichever is more.
drift_ok() {  # drift_ok A B TOTAL UNIT
    local d=$(($1 - $2)) allowed=$(($3 / 100))
    [ "$allowed" -gt $((64 * mib / $4)) ] || allowed=$((64 * mib / $4))
    [ "${d#-}" -le "$allowed" ]
}

within() {  # within A B N: A and B differ by N at most
    local d=$(($1 - $2))
    [ "${d#-}" -le "$3" ]
}

volume_agrees() {  # volume_agrees NAME MOUNT_POINT FOLDER
    local line total avail
    line=$(awk -v m="$2" 'NR > 1 && substr($0, index($0, $5)) == m' "$scratch/$1.block")
    read -r total avail < <(stat_figures "$3")
    echo "         $1: $2 in the registers: '$line'; stat -f $3: $((total / mib)) MB, $((avail / mib)) MB free"
    [ -n "$line" ] || return 1
    set -- $line
    [ "$1" -eq $((total / mib)) ] && drift_ok "$2" $((avail / mib)) $((total / mib)) "$mib" &&
        [ "$3" -le 1000 ] && [ "$4" -eq 0 ]
}

metrics_agree() {  # metrics_agree METRICS_PORT NAME LABEL FOLDER
    local page="$scratch/$2.prom" size avail total free
    curl -s -f "http://127.0.0.1:$1/metrics" >"$page" || return 1
    size=$(grep -F "teskmod_filesystem_size_bytes{mountpoint=\"$3\"," "$page" | awk '{ print $2 }')
    avail=$(grep -F "teskmod_filesystem_avail_bytes{mountpoint=\"$3\"," "$page" | awk '{ print $2 }')
    read -r total free < <(stat_figures "$4")
    echo "         $2: metrics $3 size '$size', avail '$avail'; stat -f: $total, $free"
    [ -n "$size" ] && [ "$size" -eq "$total" ] && drift_ok "$avail" "$free" "$total" 1 &&
        grep -q '^teskmod_filesystem_readonly{' "$page" &&
        grep -q '^teskmod_reading_age_seconds{source="processor_load"} ' "$page" &&
        grep -q '^teskmod_reading_age_seconds{source="volumes"} ' "$page" &&
        promtool check metrics <"$page"
}

# The uptime register and the boot time agree with the system's within a few seconds.
uptime_agrees() {  # uptime_agrees NAME
    local registers boot system now
    registers=$(awk 'NR == 1 { print $3 }' "$scratch/$1.block")
    boot=$(sed -n 's/^teskmod_boot_time_seconds //p' "$scratch/$1.prom")
    system=$(cut -d. -f1 /proc/uptime)
    now=$(date +%s)
    echo "         $1: uptime register $registers s, /proc/uptime $system s; boot time $boot, now - uptime $((now - system))"
    [ -n "$registers" ] && [ -n "$boot" ] && within "$registers" "$system" 5 && within "$boot" $((now - system)) 5
}

# The ages of the sources the sampler reads are fresh, and the volumes' was reached.
ages_fresh() {  # ages_fresh NAME
    local line
    line=$(sed -n 1p "$scratch/$1.block")
    echo "         $1: version, count, uptime, ages: $line"
    set -- $line
    [ "$1" -eq 1 ] && [ "$4" -le 5 ] && [ "$9" -le 10 ]
}

off_publishes_nothing() {  # off_publishes_nothing MODBUS_PORT METRICS_PORT
    local page="$scratch/off.prom" block
    block=$(/usr/bin/python3 tests/figures/read_input_block.py "$1") || return 1
    curl -s -f "http://127.0.0.1:$2/metrics" >"$page" || return 1
    echo "         without the switch: '$block'"
    [ "$block" = "0 0 0 0 0 0 0 0 0" ] && grep -q '^teskmod_build_info' "$page" &&
        ! grep -qE '^teskmod_(filesystem_|boot_time|reading_age)' "$page"
}

status_shows_block() {  # status_shows_block MODBUS_PORT
    local json="$scratch/status.json"
    "$NATIVE/tesk_status" --json 127.0.0.1 "$1" >"$json" || return 1
    grep -q '"layout_version": 1' "$json" && grep -q '"volume_1_mount_point": "/' "$json" &&
        grep -q '"uptime_s": [0-9]' "$json" && "$NATIVE/tesk_status" 127.0.0.1 "$1" | grep -q '^volume 1 total'
}

echo "== native, without the switch"
prepare "$scratch/off" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5370 9570 off
"$scratch/off/TESKModSvc" -S >"$scratch/off.log" 2>&1 &
off=$!
wait_for_port 9570 30
check "no input register and no extended metric without the switch" off_publishes_nothing 5370 9570
kill "$off"  # one service per computer: the instance lock
wait "$off" 2>/dev/null

echo "== native"
prepare "$scratch/native" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5371 9571 on
"$scratch/native/TESKModSvc" -S >"$scratch/native.log" 2>&1 &
pids+=($!)
wait_for_port 9571 30
check "input block read (native)" read_block 5371 native
check "root volume in the registers = stat -f / (native)" volume_agrees native / /
check "root volume on the metrics page = stat -f / (native)" metrics_agree 9571 native / /
check "uptime and boot time = /proc/uptime (native)" uptime_agrees native
check "ages of the sampler's sources are fresh (native)" ages_fresh native
check "tesk_status shows the block (native)" status_shows_block 5371

echo "== Windows build under Wine ($WINE_PRESET)"
wine_ready
prepare "$scratch/windows" "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" 5372 9572 on
(cd "$scratch/windows" && exec "$WINE_BIN" ./TESKModSvc.exe -S) >"$scratch/windows.log" 2>&1 &
pids+=($!)
wait_for_port 9572 120
drive_c=$WINEPREFIX/drive_c
check "input block read (Windows build)" read_block 5372 windows
check "C: in the registers = stat -f of Wine's drive_c (Windows build)" volume_agrees windows 'C:\' "$drive_c"
check "C: on the metrics page = stat -f of Wine's drive_c (Windows build)" metrics_agree 9572 windows 'C:\\' "$drive_c"
check "uptime and boot time = /proc/uptime (Windows build)" uptime_agrees windows
check "ages of the sampler's sources are fresh (Windows build)" ages_fresh windows

check_counts
