#!/usr/bin/env bash
# Throughput, latency and footprint of TESKModSvc against a libmodbus reference server,
# on loopback. Writes the tables to docs/performance.md. Not part of scripts/test.sh.
#   bench/run_bench.sh [SECONDS_PER_RUN]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECS=${1:-10}
bash scripts/setup.sh
bash scripts/build.sh native
cmake -S bench -B build/bench -G Ninja >/dev/null
cmake --build build/bench >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp build/native/TESKModSvc build/native/short_pause_server "$work/"
cp build/native/*.so "$work/" 2>/dev/null || true
port=$((20000 + RANDOM % 20000))
ref_port=$((port + 1))
printf '[SYSTEM]\r\nPort=%d\r\n' "$port" > "$work/TESKMod.ini"

build/bench/reference_server "$ref_port" >/dev/null 2>&1 &
ref=$!

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

# One measured run: prints "rps p50 p99 errors cpu_us_per_request".
measure() {
    local pid=$1 p=$2 masters=$3 mode=$4
    local before after out
    before=$(cpu_ticks "$pid")
    build/bench/modbus_load 127.0.0.1 "$p" "$masters" "$SECS" "$mode" >"$work/load.out" &
    local load=$! peak=0 key value
    # Peak thread count of the server under this load, sampled without forking.
    while kill -0 "$load" 2>/dev/null; do
        while read -r key value; do
            [ "$key" = Threads: ] && ((value > peak)) && peak=$value
        done <"/proc/$pid/status"
        sleep 0.5
    done
    wait "$load"
    out=$(<"$work/load.out")
    after=$(cpu_ticks "$pid")
    local seen
    seen=$(cat "$work/threads.$pid" 2>/dev/null || echo 0)
    ((peak > seen)) && echo "$peak" >"$work/threads.$pid"
    local requests rps p50 p99 errors
    requests=$(sed -E 's/.*requests=([0-9]+).*/\1/' <<<"$out")
    rps=$(sed -E 's/.*rps=([0-9]+).*/\1/' <<<"$out")
    p50=$(sed -E 's/.*p50_us=([0-9]+).*/\1/' <<<"$out")
    p99=$(sed -E 's/.*p99_us=([0-9]+).*/\1/' <<<"$out")
    errors=$(sed -E 's/.*errors=([0-9]+).*/\1/' <<<"$out")
    local cpu_us=0
    if [ "$requests" -gt 0 ]; then
        cpu_us=$(awk -v d=$((after - before)) -v t="$ticks" -v n="$requests" \
            'BEGIN {printf "%.1f", d * 1e6 / t / n}')
    fi
    echo "$rps $p50 $p99 $errors $cpu_us"
}

# The same runs against the service with no pause after a reply (bench/short_pause_server),
# started alone because the service allows one instance.
"$work/short_pause_server" -S >/dev/null 2>&1 &
short=$!
sleep 1
declare -A short_rps short_p50
for mode in read10 read125 mix; do
    for masters in 1 8 32; do
        read -r r p _ _ _ <<<"$(measure "$short" "$port" "$masters" "$mode")"
        short_rps[$mode.$masters]=$r
        short_p50[$mode.$masters]=$p
        echo "$mode x$masters: no reply pause $r rps p50 ${p}us" >&2
    done
done
kill "$short" 2>/dev/null || true
wait "$short" 2>/dev/null || true
refresh=$(build/native/status_bench 20000 | sed -nE 's/^UpdateSystemStatus: ([0-9.]+) us.*/\1/p')

"$work/TESKModSvc" -S >/dev/null 2>&1 &
svc=$!
sleep 1

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }

rows=""
pause_rows=""
# Share of the request-rate gap to the reference that the reply pause explains: what
# taking the pause away wins, against the whole gap.
share() {
    awk -v ours="$1" -v short="$2" -v ref="$3" 'BEGIN {
        if (ref <= ours) { print "no gap"; exit }
        s = (short - ours) / (ref - ours) * 100; if (s > 100) s = 100; if (s < 0) s = 0
        printf "%.0f %%", s }'
}
for mode in read10 read125 mix; do
    for masters in 1 8 32; do
        read -r rps p50 p99 err cpu <<<"$(measure "$svc" "$port" "$masters" "$mode")"
        read -r rrps rp50 rp99 rerr rcpu <<<"$(measure "$ref" "$ref_port" "$masters" "$mode")"
        rows+="| $mode | $masters | $rps | $p50 | $p99 | $cpu | $err | $rrps | $rp50 | $rp99 | $rcpu | $(ratio "$rps" "$rrps") | $(ratio "$p50" "$rp50") |"$'\n'
        srps=${short_rps[$mode.$masters]}
        sp50=${short_p50[$mode.$masters]}
        pause_rows+="| $mode | $masters | $rps | $srps | $rrps | $(share "$rps" "$srps" "$rrps") | $p50 | $sp50 | $rp50 |"$'\n'
        echo "$mode x$masters: ours $rps rps p50 ${p50}us p99 ${p99}us; reference $rrps rps p50 ${rp50}us" >&2
    done
done
peak_rss=$(status_field "$svc" VmHWM)
threads=$(cat "$work/threads.$svc")
ref_rss=$(status_field "$ref" VmHWM)
ref_threads=$(cat "$work/threads.$ref")

kill "$svc" "$ref" 2>/dev/null || true
wait 2>/dev/null || true

# Idle cost: a fresh service left alone for 60 seconds.
"$work/TESKModSvc" -S >/dev/null 2>&1 &
idle=$!
sleep 2
t0=$(cpu_ticks "$idle")
sleep 60
t1=$(cpu_ticks "$idle")
idle_cpu=$(awk -v d=$((t1 - t0)) -v t="$ticks" 'BEGIN {printf "%.3f", d / t / 60 * 100}')
idle_rss=$(status_field "$idle" VmRSS)
idle_threads=$(status_field "$idle" Threads)
kill "$idle" 2>/dev/null || true

out=docs/performance.md
{
    echo "# Performance"
    echo
    echo "Figures from one run of \`bench/run_bench.sh $SECS\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
    echo "loopback only; load generator and servers share the machine. Latencies are per request"
    echo "as a libmodbus master sees them. \"ref\" is a server made of libmodbus's own"
    echo "\`modbus_receive\`/\`modbus_reply\` over a select loop. Ratios are ours / ref."
    echo
    echo "| load | masters | req/s | p50 µs | p99 µs | CPU µs/req | errors | ref req/s | ref p50 µs | ref p99 µs | ref CPU µs/req | req/s ratio | p50 ratio |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s' "$rows"
    echo
    echo "Under load: peak RSS ${peak_rss} kB, peak ${threads} threads (reference: peak RSS ${ref_rss} kB, ${ref_threads} thread(s))."
    echo "Every master connects before the timed run starts (the service accepts a connection"
    echo "every 50 ms, so 32 masters take about 2 s to get in)."
    echo
    echo "## Where the difference comes from"
    echo
    echo "The same loads against a build of the service whose only change is no pause after a"
    echo "reply (\`bench/short_pause_server\`). One status refresh, which every register read does"
    echo "first under the image lock, costs ${refresh} µs on this machine (\`bench/run_status_bench.sh\`)."
    echo
    echo "| load | masters | ours req/s | no-pause req/s | ref req/s | gap explained by the pause | ours p50 µs | no-pause p50 µs | ref p50 µs |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s' "$pause_rows"
    echo
    echo "## Idle"
    echo
    echo "A fresh service with no master for 60 s: ${idle_cpu} % of one core, RSS ${idle_rss} kB, ${idle_threads} threads."
} > "$out.new"
# The soak figures (bench/run_soak.sh) and the notes are kept as they were.
if [ -f "$out" ] && grep -qE '^## (Soak|Notes)' "$out"; then
    echo >> "$out.new"
    awk '/^## (Soak|Notes)/ { keep = 1 } keep' "$out" >> "$out.new"
fi
mv "$out.new" "$out"
echo "wrote $out" >&2
