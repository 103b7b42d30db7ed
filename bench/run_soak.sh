#!/usr/bin/env bash
# Soak of TESKModSvc on loopback: cycles of 32 masters (modbus_load) with connections
# 33-64 refused (opened once the masters hold all 32 slots) and discovery requests,
# alternating with churn (request then reset, garbage frames, reset mid-reply, garbage
# datagrams); all along, three data-center peers take the service's connections and
# vanish (reset, gone for a while, silent until the idle time-out). Then half-open peers,
# a wait for the watchdog, and the checks: the service answers, discovery answers, its
# table is empty again (32 connections answered, the 33rd refused), and its descriptors,
# threads and RSS against their start.
# Appends the figures to docs/performance.md under "## Soak". Not part of scripts/test.sh.
#   bench/run_soak.sh [SECONDS]   (default 180: the time under load and churn)
set -uo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-180}
CYCLE=30      # per cycle: two thirds load, one third churn
SETTLE=60     # the watchdog closes a silent connection after 50 s

bash scripts/setup.sh >/dev/null || exit 1  # libmodbus for the masters, ss for the slot count
bash scripts/build.sh native || exit 1
cmake -S bench -B build/bench -G Ninja >/dev/null && cmake --build build/bench >/dev/null || exit 1

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cp build/native/TESKModSvc "$work/"
cp build/native/*.so "$work/" 2>/dev/null
port=$((20000 + RANDOM % 20000))
dc_port=$((port + 1))  # three data-center peers on dc_port .. dc_port + 2
printf '[SYSTEM]\r\nPort=%d\r\n[DataCenter]\r\nIP=127.0.0.1;127.0.0.1;127.0.0.1\r\nPORT=%d;%d;%d\r\nSend_Freq=1\r\n' \
    "$port" "$dc_port" $((dc_port + 1)) $((dc_port + 2)) > "$work/TESKMod.ini"
"$work/TESKModSvc" -S >"$work/out.txt" 2>&1 &
svc=$!
sleep 2
churn=build/bench/soak_churn
load=build/bench/modbus_load

status_field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" | wc -l; }
figures() { echo "$(fds "$svc") $(status_field "$svc" Threads) $(status_field "$svc" VmRSS)"; }
# Connections the service holds on its port (accepted, not yet closed).
held() { ss -Htn state established "( sport = :$port )" | wc -l; }
# Waits up to 15 s until the masters hold all 32 slots.
wait_full() {
    for ((i = 0; i < 150; i++)); do
        (( $(held) >= 32 )) && return 0
        sleep 0.1
    done
    echo "masters hold only $(held) slots" >&2
}

# A first request so that the start figures include the first refresh.
$churn 127.0.0.1 "$port" check 0 >/dev/null
sleep 1
read -r fd0 th0 rss0 <<<"$(figures)"
echo "start: fds $fd0, threads $th0, RSS $rss0 kB" >&2

log="$work/soak.log"
: >"$log"
load_secs=$((CYCLE * 2 / 3))
churn_secs=$((CYCLE - load_secs))
cycles=$(( (SECS + CYCLE - 1) / CYCLE ))
peak_threads=0
peak_fds=0
# The data-center peers stay for the cycles and are gone (nothing listening) afterwards.
$churn 127.0.0.1 "$dc_port" datacenter $((cycles * CYCLE)) >>"$log" &
dc=$!
for ((c = 1; c <= cycles; c++)); do
    $load 127.0.0.1 "$port" 32 "$load_secs" read10 >>"$log" &
    p1=$!
    wait_full  # accepts are 50 ms apart; extra connections come only once all slots are held
    $churn 127.0.0.1 "$port" refused $((load_secs - 6)) >>"$log" &
    p2=$!
    $churn 127.0.0.1 "$port" discovery $((load_secs - 2)) >>"$log" &
    p3=$!
    sleep $((load_secs / 2))
    read -r f t _ <<<"$(figures)"
    ((t > peak_threads)) && peak_threads=$t
    ((f > peak_fds)) && peak_fds=$f
    wait "$p1" "$p2" "$p3"
    $churn 127.0.0.1 "$port" churn "$churn_secs" >>"$log" &
    p1=$!
    $churn 127.0.0.1 "$port" udp "$churn_secs" >>"$log" &
    p2=$!
    wait "$p1" "$p2"
    echo "cycle $c/$cycles done; $(tail -1 "$log")" >&2
    kill -0 "$svc" 2>/dev/null || { echo "service died" >&2; break; }
done
wait "$dc"
$churn 127.0.0.1 "$port" halfopen 5 >>"$log"
echo "settling ${SETTLE} s for the watchdog" >&2
sleep "$SETTLE"

alive=no
kill -0 "$svc" 2>/dev/null && alive=yes
check=$($churn 127.0.0.1 "$port" check 0)
check_rc=$?
$churn 127.0.0.1 "$port" discovery 1 >>"$log"  # also clears what garbage left gathering
sleep 2  # the discovery budget of 127.0.0.1 fills again
discover=$(build/native/tesk_discover 127.0.0.1 "$port" 1000 2>&1)
discover_rc=$?
discover=$(tail -1 <<<"$discover")
sleep 1
read -r fd1 th1 rss1 <<<"$(figures)"
peak_rss=$(status_field "$svc" VmHWM)
echo "end: fds $fd1, threads $th1, RSS $rss1 kB; $check; discovery: $discover" >&2

# Sums of the counters over all lines of one kind.
total() { grep -oE "(^| )$1=[0-9]+" "$log" | cut -d= -f2 | awk '{s += $1} END {print s + 0}'; }
largest() { grep -oE "(^| )$1=[0-9]+" "$log" | cut -d= -f2 | sort -n | tail -1; }
requests=$(total requests)
errors=$(total errors)

out=docs/performance.md
section=$(mktemp)
{
    echo "## Soak"
    echo
    echo "One run of \`bench/run_soak.sh $SECS\` on $(date -u +%Y-%m-%d): $cycles cycles of ${load_secs} s"
    echo "with 32 masters reading 10 registers, connections 33-64 opened once the masters held"
    echo "all 32 slots, and identify and echo requests to the discovery port (one of each a second,"
    echo "within the discovery budget of 127.0.0.1); then ${churn_secs} s of"
    echo "churn with garbage datagrams. All along, three data-center peers took the service's"
    echo "connections: one reset each connection after 20 requests and a last request, one"
    echo "went away (listener closed) for 3 s after 20 requests, one stayed silent on its first"
    echo "connection until the service's idle time-out ended it. Then half-open peers and a"
    echo "${SETTLE} s wait for the watchdog, with no data-center peer listening. Loopback only."
    echo
    echo "| traffic | count |"
    echo "|---|---|"
    echo "| master requests answered | $requests |"
    echo "| master errors | $errors |"
    echo "| extra connections (up to 32 beside the 32 masters) refused | $(total refused) |"
    echo "| extra connections answered (a slot was free) | $(total answered_beyond_32) |"
    echo "| connect, request, reset | $(total request_reset) |"
    echo "| garbage frames | $(total garbage_frames) |"
    echo "| resets while the reply was due | $(total reset_mid_reply) |"
    echo "| garbage datagrams | $(total datagrams) |"
    echo "| discovery identify requests answered / sent | $(total identify_answered) / $(total identify_sent) |"
    echo "| discovery echo requests (two datagrams each) answered / sent | $(total echo_answered) / $(total echo_sent) |"
    echo "| longest wait for the discovery port's queue to empty after garbage, ms | $(largest backlog_wait_ms) |"
    echo "| data-center announcements received | $(total dc_announcements) |"
    echo "| data-center requests answered | $(total dc_answered) |"
    echo "| data-center peers vanished: reset / gone 3 s / idle-closed by the service | $(total dc_reset) / $(total dc_away) / $(total dc_idle_closed) |"
    echo "| data-center faults (no announcement, unanswered request) | $(total dc_bad) |"
    echo "| half-open peers (silent / partial frame / half-closed) | $(total silent) / $(total partial_frame) / $(total half_closed) |"
    echo
    echo "| figure | start | peak under load | end |"
    echo "|---|---|---|---|"
    echo "| file descriptors | $fd0 | $peak_fds | $fd1 |"
    echo "| threads | $th0 | $peak_threads | $th1 |"
    echo "| RSS kB | $rss0 | $peak_rss (VmHWM) | $rss1 |"
    echo
    echo "Afterwards: service alive: $alive; table check: $check; discovery: $discover."
    echo
} >"$section"
# Keep everything but an earlier soak section; the soak goes before the notes.
if [ -f "$out" ]; then
    awk -v sec="$section" '
        /^## / { if (skip) skip = 0 }
        /^## Soak/ { skip = 1; next }
        /^## Notes/ && !done { while ((getline l < sec) > 0) print l; done = 1 }
        !skip { print }
        END { if (!done) while ((getline l < sec) > 0) print l }' "$out" >"$out.new"
    mv "$out.new" "$out"
else
    { echo "# Performance"; echo; cat "$section"; } >"$out"
fi
rm -f "$section"
echo "wrote $out" >&2
[ "$alive" = yes ] && [ "$check_rc" -eq 0 ] && [ "$discover_rc" -eq 0 ]
