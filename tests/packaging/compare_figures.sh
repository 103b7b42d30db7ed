#!/usr/bin/env bash
# The installed service must publish the same figures when it runs as its unit runs it
# (the unit's User=, exactly its capabilities, no new privileges) as when root runs it.
# check_packages.sh runs this as root in a network and mount namespace of its own:
#   compare_figures.sh UNIT_FILE PORT LOG_FOLDER [SERVICE]
#   (SERVICE: the executable, /usr/lib/teskmod/TESKModSvc unless given)
# systemd's own sandbox (namespaces, system call filter, device list) is not applied
# here: only the user and the capabilities are.
# Where this machine has no DMI files, stand-ins with the kernel's modes take their place
# (the board serial number and the SMBIOS entry point readable by root only), so that the
# board identification is compared all the same. A run as that user without the
# capabilities shows that the comparison can tell: there the root-only figures go.
# Prints what it compared; exit status 0 when the figures are the same.
set -u
unit=$1
port=$2
logs=$3
service=${4:-/usr/lib/teskmod/TESKModSvc}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$logs"

setting() { sed -n "s/^$1=//p" "$unit" | tail -1; }
user=$(setting User)
# "CAP_SYS_RAWIO CAP_DAC_READ_SEARCH" as setpriv takes it: "+sys_rawio,+dac_read_search".
caps_for_setpriv() { tr ' ' '\n' <<<"$1" | sed -n 's/^CAP_\(.*\)/+\L\1/p' | paste -sd,; }
ambient=$(caps_for_setpriv "$(setting AmbientCapabilities)")
bounding=$(caps_for_setpriv "$(setting CapabilityBoundingSet)")
if [ -z "$user" ] || [ -z "$ambient" ] || ! id "$user" >/dev/null 2>&1; then
    echo "the unit names no user that exists, or no capabilities (User=$user, $ambient)"
    exit 1
fi

ip link set lo up
mount --make-rprivate /
# /run as the service finds it: the lock folder is made by whoever runs first, and given
# to the unit's user before its run, as systemd does for RuntimeDirectory=.
mount -t tmpfs -o mode=0755 tmpfs /run

# Puts a tmpfs over FOLDER with everything that was in it bound back, so that files can
# be added beside the kernel's.
open_up() {
    local folder=$1 real entry
    real=$(mktemp -d)
    mount --bind "$folder" "$real"
    mount -t tmpfs -o mode=0755 tmpfs "$folder"
    for entry in "$real"/*; do
        [ -e "$entry" ] || continue
        mkdir "$folder/${entry##*/}"
        mount --bind "$entry" "$folder/${entry##*/}"
    done
}
stand_in() {  # MODE PATH TEXT
    printf '%b' "$3" >"$2"
    chmod "$1" "$2"
}
if [ ! -d /sys/class/dmi/id ]; then
    echo "no DMI files here: stand-ins in /sys/class/dmi/id and /sys/firmware/dmi/tables"
    open_up /sys/class
    open_up /sys/firmware
    mkdir -p /sys/class/dmi/id /sys/firmware/dmi/tables
    id=/sys/class/dmi/id
    stand_in 444 $id/board_vendor 'Orvanta Test Boards\n'
    stand_in 444 $id/board_name 'TB-1\n'
    stand_in 444 $id/board_version 'rev 2\n'
    stand_in 400 $id/board_serial 'TB1-0042-7731\n'
    stand_in 444 $id/bios_version 'TB1.17\n'
    stand_in 444 $id/bios_release '5.17\n'
    stand_in 444 $id/product_name 'Test Station\n'
    stand_in 444 $id/product_version '1.0\n'
    stand_in 444 $id/chassis_type '3\n'
    stand_in 400 /sys/firmware/dmi/tables/smbios_entry_point '_SM3_\x1f\x18\x03\x04\x00\x01'
fi
if ! ls /dev/cpu/*/msr >/dev/null 2>&1; then
    echo "no register device /dev/cpu/N/msr here: the temperature is not read in any run"
fi

# Runs the service with the given launcher, reads the published registers 0-355 and stops
# it. Writes the registers, one a line, to LOG_FOLDER/NAME.regs and its capabilities to
# LOG_FOLDER/NAME.caps.
read_figures() {
    local name=$1 pid status
    shift
    "$@" "$service" -S >"$logs/$name.log" 2>&1 </dev/null &
    pid=$!
    {
        python3 "$here/modbus_read.py" 127.0.0.1 "$port" 0 125
        python3 "$here/modbus_read.py" 127.0.0.1 "$port" 125 125
        python3 "$here/modbus_read.py" 127.0.0.1 "$port" 250 106
    } | tr ' ' '\n' >"$logs/$name.regs"
    status=/proc/$pid/status
    grep -E '^(Uid|CapEff|NoNewPrivs):' "$status" >"$logs/$name.caps" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$(wc -l <"$logs/$name.regs")" -eq 356 ] || { echo "$name: no figures read"; cat "$logs/$name.log"; return 1; }
}
# The capability names of a CapEff mask.
cap_names() {
    local mask=$((16#$1)) bit=0 name
    while read -r name; do
        if (((mask >> bit) & 1)); then echo "$name"; fi
        bit=$((bit + 1))
    done < <(setpriv --list-caps) | sort | paste -sd' '
}

as_unit=(setpriv "--reuid=$user" "--regid=$user" --init-groups "--inh-caps=-all,$ambient"
    "--ambient-caps=-all,$ambient" "--bounding-set=-all,$bounding" --no-new-privs)
without_caps=(setpriv "--reuid=$user" "--regid=$user" --init-groups --inh-caps=-all
    --bounding-set=-all --no-new-privs)
read_figures root || exit 1
chown -R "$user:$user" /run/teskmod
read_figures unit "${as_unit[@]}" || exit 1
read_figures bare "${without_caps[@]}" || exit 1

problems=0
problem() {
    echo "$*"
    problems=$((problems + 1))
}
wanted=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr ' ' '\n' | sed 's/^CAP_//' | tr 'A-Z' 'a-z' |
    sort | paste -sd' ')
got=$(cap_names "$(sed -n 's/^CapEff:[[:space:]]*//p' "$logs/unit.caps")")
echo "the unit's run: $(grep Uid "$logs/unit.caps" | tr -s '\t' ' '), capabilities: $got"
[ "$got" = "$wanted" ] || problem "the unit's run had the capabilities \"$got\", the unit names \"$wanted\""
grep -q 'NoNewPrivs:[[:space:]]*1' "$logs/unit.caps" || problem "the unit's run could gain privileges"

# Time, loads, heartbeat, sample count and monitor values change from run to run: of them
# only whether each was read is compared (0xffff: unavailable; register 5's high byte 0xff:
# no memory load). Everything else must match exactly.
changing=" 1 2 3 4 5 8 9 10 30 31 32 33 34 35 36 37 38 39 40 41 42 50 51 52 53 54 100 "
compare() {  # NAME: the differences between root's figures and NAME's
    local name=$1 i=0 a b
    while read -r a && read -r b <&3; do
        if [[ "$changing" == *" $i "* ]]; then
            if [ "$i" -eq 5 ]; then a=${a:0:2}; b=${b:0:2}; fi
            [ "$a" = ffff ] || [ "$a" = ff ] || a=read
            [ "$b" = ffff ] || [ "$b" = ff ] || b=read
        fi
        [ "$a" = "$b" ] || echo "register $i: root $a, $name $b"
        i=$((i + 1))
    done <"$logs/root.regs" 3<"$logs/$name.regs"
}
differences=$(compare unit)
if [ -n "$differences" ]; then
    echo "$differences"
    problem "the unit's run publishes other figures than root's"
fi
echo "compared registers 0-355: host, domain, OS, processor, memory, local address, network" \
    "load, board identification exactly; time, loads and monitor values by whether read"
echo "register 100 (temperature): root $(sed -n 101p "$logs/root.regs"), unit $(sed -n 101p "$logs/unit.regs")"
echo "registers 316-325 (board serial): root \"$(sed -n '317,326p' "$logs/root.regs" | paste -sd' ')\""

# Without the capabilities the root-only board serial must go, or the check above proves
# nothing about them.
if [ "$(sed -n 317p "$logs/root.regs")" = 0000 ]; then
    echo "no board serial here even for root: the control run shows nothing"
elif [ "$(sed -n 317p "$logs/bare.regs")" != 0000 ]; then
    problem "the board serial was read without the capabilities: the stand-in or the check is wrong"
else
    echo "without the capabilities: $(compare bare | wc -l) registers differ, the board serial among them"
fi
[ "$problems" -eq 0 ]
