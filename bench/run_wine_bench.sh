#!/usr/bin/env bash
# Sanity figures for the Windows build: TESKModSvc.exe -S under Wine (32-bit Wine where
# the host runs it, otherwise the 64-bit build of the same code under wine64). First the
# idle cost of the fresh service, then paced masters as in bench/run_bench.sh (a read of
# 125 registers every 10 ms per master) with 1, 8 and 32 masters, BENCH_REPS rounds
# (default 3), every run shown, no reference server. Prints a markdown section on standard output (progress on standard
# error) and writes nothing; bench/run_bench.sh puts it into docs/performance.md.
# Not part of scripts/test.sh.
#   bench/run_wine_bench.sh [SECONDS] [IDLE_SECONDS]   (defaults 10 and 60)
# With BENCH_WINE_FIGURES set, the idle figures also go to that file as one line of
# idle_cpu= (% of one core, service process) and idle_load= (load average).
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-10}
IDLE_SECS=${2:-60}
REPS=${BENCH_REPS:-3}
INTERVAL_MS=10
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

# The service's own process: the one whose first argument is our copy of the executable
# (Wine shows the Windows program's path there).
svc=""
for dir in /proc/[0-9]*; do
    first=""
    IFS= read -r -d '' first <"$dir/cmdline" 2>/dev/null || true
    if [ "$first" = "$work/TESKModSvc.exe" ]; then svc=${dir#/proc/}; break; fi
done
[ -n "$svc" ] || { echo "cannot find the service's process under Wine" >&2; exit 1; }
# Wine keeps the sockets in its wineserver, so the listening socket names that process;
# where it names the service itself there is no wineserver figure.
wsrv=$(ss -Hltnp "( sport = :$port )" | grep -oE 'pid=[0-9]+' | head -1 | cut -d= -f2 || true)
if [ -z "$wsrv" ] || [ "$wsrv" = "$svc" ] || ! readlink "/proc/$wsrv/exe" | grep -q wineserver; then
    wsrv=""
fi

loadavg() { cut -d' ' -f1 /proc/loadavg; }
status_field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
cpu_ns() { build/bench/process_cpu "$1" | awk '{print $2}'; }
field() { awk -v k="$1" '{ for (i = 1; i <= NF; i++) if (index($i, k "=") == 1) { print substr($i, length(k) + 2); exit } }' <<<"$2"; }
per() {  # microseconds / count, or "n/a"
    awk -v a="$1" -v n="$2" 'BEGIN { if (a == "" || a == "-" || n <= 0) print "n/a"; else printf "%.1f", a / n }'
}
start_load=$(cut -d' ' -f1-3 /proc/loadavg)

# Idle: the fresh service, no master, from 5 s after it listened.
sleep 5
idle_load=$(loadavg)
echo "wine idle: ${IDLE_SECS} s (load average $idle_load)" >&2
s0=$(cpu_ns "$svc")
w0=$([ -n "$wsrv" ] && cpu_ns "$wsrv" || echo "")
sleep "$IDLE_SECS"
s1=$(cpu_ns "$svc")
w1=$([ -n "$wsrv" ] && cpu_ns "$wsrv" || echo "")
idle_cpu=$(awk -v d=$((s1 - s0)) -v s="$IDLE_SECS" 'BEGIN {printf "%.3f", d / 1e9 / s * 100}')
idle_wsrv="n/a"
[ -n "$wsrv" ] && idle_wsrv=$(awk -v d=$((w1 - w0)) -v s="$IDLE_SECS" 'BEGIN {printf "%.3f", d / 1e9 / s * 100}')
if [ -n "${BENCH_WINE_FIGURES:-}" ]; then
    echo "idle_cpu=$idle_cpu idle_load=$idle_load" >"$BENCH_WINE_FIGURES"
fi
idle_rss=$(status_field "$svc" VmRSS)
idle_threads=$(status_field "$svc" Threads)

rows=""
for ((rep = 1; rep <= REPS; rep++)); do
    for masters in 1 8 32; do
        l=$(loadavg)
        pids=(--server-pid "$svc")
        if [ -n "$wsrv" ]; then pids+=(--server-pid "$wsrv"); fi
        out=$(build/bench/modbus_load 127.0.0.1 "$port" "$masters" "$SECS" read125 \
            --interval-ms "$INTERVAL_MS" "${pids[@]}")
        echo "wine paced x$masters, round $rep (load average $l): $out" >&2
        n=$(field requests "$out")
        wcpu="n/a"
        if [ -n "$wsrv" ]; then wcpu=$(per "$(field "cpu_us_$wsrv" "$out")" "$n"); fi
        late=$(awk -v a="$(field late "$out")" -v n="$n" 'BEGIN { if (n > 0) printf "%.1f", a * 100 / n; else print "n/a" }')
        rows+="| $rep | $masters | $(field rps "$out") | $(field p50_us "$out") | $(field p99_us "$out") | $late | $(field errors "$out") | $(per "$(field server_cpu_us "$out")" "$n") | $wcpu | $l |"$'\n'
        sleep 1
    done
done
peak_rss=$(status_field "$svc" VmHWM)

wine_version=$("$WINE_BIN" --version 2>/dev/null || echo wine)
echo "## Windows build under Wine (sanity figure, not comparable)"
echo
echo "\`bench/run_wine_bench.sh $SECS $IDLE_SECS\` on $(date -u +%Y-%m-%d): \`TESKModSvc.exe -S\` of the"
echo "\`$WINE_PRESET\` build under $wine_version, run by \`$(basename "$WINE_BIN")\`; load average"
echo "$start_load when it started. $REPS rounds of 1, 8 and 32 paced masters as above (125"
echo "registers every ${INTERVAL_MS} ms per master), ${SECS} s each, every run a row; no reference server."
echo "Wine puts its own layer between the service and the system, and its wineserver process"
echo "holds the sockets and does part of every socket call, so these figures only say whether"
echo "the Windows build keeps up with polling masters; they are not comparable with the native"
echo "figures. CPU per request: the service's process, and the wineserver's beside it (Wine's"
echo "other helper processes not counted)."
echo
echo "| round | masters | req/s | p50 µs | p99 µs | late sends % | errors | service CPU µs/req | wineserver CPU µs/req | load avg at start |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s' "$rows"
echo
echo "Idle, the fresh service with no master for ${IDLE_SECS} s (from 5 s after it listened; load"
echo "average $idle_load): service process ${idle_cpu} % of one core, wineserver ${idle_wsrv} %;"
echo "RSS ${idle_rss} kB with Wine's own libraries, ${idle_threads} threads; peak RSS after the paced runs ${peak_rss} kB."
