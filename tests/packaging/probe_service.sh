#!/usr/bin/env bash
# Starts a TESKMod service executable, reads its description (holding registers 174-189)
# over Modbus TCP, asks it with tesk_discover over UDP, and stops it. check_packages.sh
# runs it in a network namespace of its own, where the port and the instance lock (a lock
# file of that namespace's own) meet no other service.
#   probe_service.sh SERVICE TESK_DISCOVER PORT SERVICE_LOG
# Prints "description: TEXT", the discovery output and "discover exit: N".
set -u
service=$1
discover=$2
port=$3
log=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ -n "${TESK_PRIVATE_NETWORK:-}" ]; then ip link set lo up; fi
"$service" -S >"$log" 2>&1 </dev/null &
pid=$!

description=$(python3 "$here/modbus_read.py" 127.0.0.1 "$port" 174 16 --text)
echo "description: $description"
"$discover" 127.0.0.1 "$port" 3000
echo "discover exit: $?"

if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
else
    wait "$pid"
    echo "service ended by itself (exit $?)"
fi
