#!/usr/bin/env bash
# Sanity figures for the Windows build: the same load generator as bench/run_bench.sh
# against TESKModSvc.exe -S under Wine (32-bit Wine where the host runs it, otherwise the
# 64-bit build of the same code under wine64). Prints one line per load; writes nothing.
# Not part of scripts/test.sh.
#   bench/run_wine_bench.sh [SECONDS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-5}
bash scripts/setup.sh  # Wine must be there before wine_env.sh looks for it
source scripts/wine_env.sh
# A prefix of its own, so that ending its wineserver stops nothing else.
export WINEPREFIX="$WINE_ROOT/build/wineprefix-bench-$WINE_PRESET"
bash scripts/build.sh "$WINE_PRESET" >/dev/null
cmake -S bench -B build/bench -G Ninja >/dev/null
cmake --build build/bench >/dev/null
wine_ready

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" "$work/"
port=$((20000 + RANDOM % 20000))
printf '[SYSTEM]\r\nPort=%d\r\n' "$port" >"$work/TESKMod.ini"
wine_run "$work/TESKModSvc.exe" -S >/dev/null 2>&1 &

for ((i = 0; i < 300; i++)); do
    [ -n "$(ss -Hltn "( sport = :$port )")" ] && break
    sleep 0.1
done
[ -n "$(ss -Hltn "( sport = :$port )")" ] || { echo "the service did not start under Wine" >&2; exit 1; }
echo "TESKModSvc.exe ($WINE_PRESET build) under $(basename "$WINE_BIN"), ${SECS} s per load:"
for masters in 1 8 32; do
    echo "read10 x$masters: $(build/bench/modbus_load 127.0.0.1 "$port" "$masters" "$SECS" read10)"
done
