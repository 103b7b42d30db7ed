#!/usr/bin/env bash
# Latency, processor time per request and footprint of TESKModSvc against a libmodbus
# reference server on loopback: masters that poll as SCADA masters do (paced) and masters
# that send back to back, 1, 8 and 32 of each, reading 125 registers per request; one
# paced master again with the processors of master and servers fixed; then the idle cost
# of both servers beside a process that only wakes once a second, and a sanity run of
# the Windows build under Wine
# (bench/run_wine_bench.sh). Regenerates docs/performance.md up to its "## Soak" section
# and keeps that and the notes. Not part of scripts/test.sh; reads no input.
#   bench/run_bench.sh [SECONDS_PER_RUN]   (default 10)
# Environment: BENCH_REPS, runs of each load (default 3; the tables show the medians);
# BENCH_IDLE_SECS (default 60); BENCH_WINE=0 leaves the Wine run out.
# Every run's figures also go to build/bench/run_bench.log.
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-10}
REPS=${BENCH_REPS:-3}
IDLE_SECS=${BENCH_IDLE_SECS:-60}
WINE=${BENCH_WINE:-1}
INTERVAL_MS=10    # a paced master's poll period
REQUEST=read125   # every request reads 125 holding registers
MASTERS=(1 8 32)
MODES=(paced b2b)

ROOT=$(pwd)

if [ -z "${TESK_BENCH_NETNS:-}" ]; then
    bash scripts/setup.sh
    bash scripts/build.sh native
    if [ "$WINE" != 0 ]; then
        (source scripts/wine_env.sh && bash scripts/build.sh "$WINE_PRESET")
    fi
    cmake -S bench -B build/bench -G Ninja >/dev/null
    cmake --build build/bench >/dev/null
    # The measurements run in a network namespace of their own where that is allowed, so
    # that no other copy of the service on this machine (one instance per namespace) or
    # other traffic on its ports gets in the way; its loopback is the same as any other.
    if unshare -n true 2>/dev/null; then
        exec unshare -n env TESK_BENCH_NETNS=1 bash "$ROOT/bench/run_bench.sh" "$@"
    fi
else
    ip link set lo up
fi

# The pause the service takes after each reply (ServerTiming::replyPause), for the ceiling
# of back-to-back masters.
PAUSE_MS=$(sed -nE 's/.*replyPause\{([0-9]+)\}.*/\1/p' src/server/server_config.h | head -1)
pause_from="src/server/server_config.h"
if [ -z "$PAUSE_MS" ]; then
    PAUSE_MS=2
    pause_from="not found in src/server/server_config.h, so the last known value"
fi

work=$(mktemp -d)
started=()
stop_servers() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    started=()
}
trap 'stop_servers; rm -rf "$work"' EXIT
cp build/native/TESKModSvc "$work/"
cp build/native/*.so "$work/" 2>/dev/null || true
port=$((20000 + RANDOM % 20000))
ref_port=$((port + 1))
printf '[SYSTEM]\r\nPort=%d\r\n' "$port" >"$work/TESKMod.ini"
log=build/bench/run_bench.log
: >"$log"

loadavg() { cut -d' ' -f1 /proc/loadavg; }
status_field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
# The value of KEY=VALUE in a line of figures.
field() { awk -v k="$1" '{ for (i = 1; i <= NF; i++) if (index($i, k "=") == 1) { print substr($i, length(k) + 2); exit } }' <<<"$2"; }
wait_listening() {
    local p=$1 i
    for ((i = 0; i < 100; i++)); do
        [ -n "$(ss -Hltn "( sport = :$p )")" ] && return 0
        sleep 0.1
    done
    echo "nothing listens on port $p" >&2
    return 1
}
# Starts both servers; the words given (a taskset command) go in front of each.
start_servers() {
    "$@" "$work/TESKModSvc" -S >/dev/null 2>&1 &
    svc=$!
    "$@" build/bench/reference_server "$ref_port" >/dev/null 2>&1 &
    ref=$!
    started=("$svc" "$ref")
    wait_listening "$port"
    wait_listening "$ref_port"
}

# Figures of every run, by "server.mode.masters.figure": the values of the runs, in order.
declare -A runs
add() { runs[$1]="${runs[$1]:-} $2"; }
declare -A peak_threads=([ours]=0 [ref]=0)
master_cpu=()  # a taskset command for the load generator; none: anywhere
run_rows=""
run_no=0

# One measured run: the load generator against one server, with its processor time.
measure() {
    local name=$1 pid=$2 p=$3 mode=$4 masters=$5 rep=$6
    local l out extra=() peak=0 key value
    if [ "$mode" != b2b ]; then extra=(--interval-ms "$INTERVAL_MS"); fi
    l=$(loadavg)
    "${master_cpu[@]}" build/bench/modbus_load 127.0.0.1 "$p" "$masters" "$SECS" "$REQUEST" "${extra[@]}" \
        --server-pid "$pid" >"$work/load.out" &
    local load=$!
    # Peak thread count of the server under this load, sampled without forking.
    while kill -0 "$load" 2>/dev/null && [ -r "/proc/$pid/status" ]; do
        while read -r key value _; do
            if [ "$key" = Threads: ] && ((value > peak)); then peak=$value; fi
        done <"/proc/$pid/status" || true
        sleep 0.5
    done
    wait "$load"
    out=$(<"$work/load.out")
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the $name server ended during $mode x$masters: $out" >&2
        exit 1
    fi
    if ((peak > peak_threads[$name])); then peak_threads[$name]=$peak; fi
    local n cpu late
    n=$(field requests "$out")
    cpu=$(awk -v us="$(field server_cpu_us "$out")" -v n="$n" \
        'BEGIN { if (us == "-" || us == "" || n <= 0) print "n/a"; else printf "%.1f", us / n }')
    late=$(awk -v a="$(field late "$out")" -v n="$n" 'BEGIN { if (n > 0) printf "%.1f", a * 100 / n; else print "n/a" }')
    local k="$name.$mode.$masters"
    add "$k.rps" "$(field rps "$out")"
    add "$k.p50" "$(field p50_us "$out")"
    add "$k.p99" "$(field p99_us "$out")"
    add "$k.cpu" "$cpu"
    add "$k.late" "$late"
    add "$k.errors" "$(field errors "$out")"
    add "$k.load" "$l"
    run_no=$((run_no + 1))
    run_rows+="| $run_no | $l | $mode | $masters | $name | $(field rps "$out") | $(field p50_us "$out") | $(field p99_us "$out") | $cpu | $(field server_cpu_ticks "$out") | $(field late "$out") | $(field errors "$out") | $(field connected "$out") |"$'\n'
    echo "rep=$rep server=$name mode=$mode masters=$masters load1=$l $out" >>"$log"
    echo "[$run_no] $mode x$masters $name (load $l): $(field rps "$out") req/s, p50 $(field p50_us "$out") us, p99 $(field p99_us "$out") us, CPU $cpu us/req, late $late %, errors $(field errors "$out")" >&2
}

# Median of the numbers among the words given (n/a when there are none).
median() {
    printf '%s\n' $1 | awk '$1 ~ /^-?[0-9.]+$/ { v[++n] = $1 }
        END {
            if (n == 0) { print "n/a"; exit }
            for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
            print (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }'
}
total() { printf '%s\n' $1 | awk '$1 ~ /^[0-9]+$/ { s += $1 } END { print s + 0 }'; }
med() { awk -v v="$(median "${runs[$1]:-}")" -v f="$2" 'BEGIN { if (v == "n/a") print v; else printf f, v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }

measure_start=$(cut -d' ' -f1-3 /proc/loadavg)
start_servers
for ((rep = 1; rep <= REPS; rep++)); do
    for mode in "${MODES[@]}"; do
        for masters in "${MASTERS[@]}"; do
            # Ours first in odd rounds, the reference first in even ones, so that a
            # change in the machine's load falls on both alike.
            if ((rep % 2)); then order=(ours ref); else order=(ref ours); fi
            for name in "${order[@]}"; do
                if [ "$name" = ours ]; then
                    measure ours "$svc" "$port" "$mode" "$masters" "$rep"
                else
                    measure ref "$ref" "$ref_port" "$mode" "$masters" "$rep"
                fi
                sleep 0.5  # the previous masters' sessions end
            done
        done
    done
done
peak_rss=$(status_field "$svc" VmHWM)
ref_rss=$(status_field "$ref" VmHWM)
stop_servers

# Placement: one paced master again, with both servers held to processor 0 and the
# master held to the same processor or to the other one. On a virtual machine a wake-up
# on the other processor costs far more than one on the same, so where the scheduler
# happens to put a master and the session it talks to can move a single master's
# figures more than any difference between the servers; these runs fix the placement.
placement_rows=""
if (($(nproc) >= 2)) && command -v taskset >/dev/null; then
    start_servers taskset -c 0
    for ((rep = 1; rep <= REPS; rep++)); do
        for cpu in 0 1; do
            placement=pinned-same
            if [ "$cpu" = 1 ]; then placement=pinned-other; fi
            master_cpu=(taskset -c "$cpu")
            if ((rep % 2)); then order=(ours ref); else order=(ref ours); fi
            for name in "${order[@]}"; do
                if [ "$name" = ours ]; then
                    measure ours "$svc" "$port" "$placement" 1 "$rep"
                else
                    measure ref "$ref" "$ref_port" "$placement" 1 "$rep"
                fi
                sleep 0.5
            done
        done
    done
    master_cpu=()
    stop_servers
    for placement in pinned-same pinned-other; do
        label="the master on processor 0, with the server"
        if [ "$placement" = pinned-other ]; then label="the master on processor 1, the server on 0"; fi
        row="| $label |"
        ref_cells=""
        ratios=""
        for figure in p50:%.0f p99:%.0f cpu:%.1f; do
            ours=$(med "ours.$placement.1.${figure%%:*}" "${figure#*:}")
            theirs=$(med "ref.$placement.1.${figure%%:*}" "${figure#*:}")
            row+=" $ours |"
            ref_cells+=" $theirs |"
            ratios+=" $(ratio "$ours" "$theirs") |"
        done
        placement_rows+="$row$ref_cells$ratios"$'\n'
    done
fi

table_rows() {  # mode
    local mode=$1 masters rows="" k o r
    for masters in "${MASTERS[@]}"; do
        o="ours.$mode.$masters"
        r="ref.$mode.$masters"
        local orps op50 op99 ocpu rrps rp50 rp99 rcpu
        orps=$(med "$o.rps" %.0f); op50=$(med "$o.p50" %.0f); op99=$(med "$o.p99" %.0f); ocpu=$(med "$o.cpu" %.1f)
        rrps=$(med "$r.rps" %.0f); rp50=$(med "$r.p50" %.0f); rp99=$(med "$r.p99" %.0f); rcpu=$(med "$r.cpu" %.1f)
        rows+="| $masters | $orps | $op50 | $op99 | $ocpu | $rrps | $rp50 | $rp99 | $rcpu |"
        if [ "$mode" = b2b ]; then rows+=" $(ratio "$orps" "$rrps") |"; fi
        rows+=" $(ratio "$op50" "$rp50") | $(ratio "$op99" "$rp99") | $(ratio "$ocpu" "$rcpu") |"
        if [ "$mode" = paced ]; then rows+=" $(med "$o.late" %.1f) / $(med "$r.late" %.1f) |"; fi
        rows+=" $(total "${runs[$o.errors]:-}") / $(total "${runs[$r.errors]:-}") |"$'\n'
    done
    printf '%s' "$rows"
}
paced_rows=$(table_rows paced)
b2b_rows=$(table_rows b2b)

# The ceiling the reply pause sets for back-to-back masters: N / (pause + service time),
# the service time being the p50 latency of one paced master against the service.
service_us=$(med ours.paced.1.p50 %.0f)
ceiling_rows=""
for masters in "${MASTERS[@]}"; do
    rps=$(med "ours.b2b.$masters.rps" %.0f)
    read -r ceiling share < <(awk -v n="$masters" -v p="$PAUSE_MS" -v s="$service_us" -v r="$rps" 'BEGIN {
        if (s == "n/a" || r == "n/a") { print "n/a n/a"; exit }
        c = n * 1e6 / (p * 1000 + s); printf "%.0f %.0f\n", c, r / c * 100 }')
    ceiling_rows+="| $masters | $ceiling | $rps | $share % |"$'\n'
    if [ "$masters" = 32 ]; then ceiling32=$ceiling; share32=$share; rps32=$rps; fi
done

# The b2b rate of each 32-master run against the ceiling.
b2b32_runs=""
b2b32_lowest=""
for ((i = 1; i <= REPS; i++)); do
    r=$(printf '%s\n' ${runs[ours.b2b.32.rps]:-} | sed -n "${i}p")
    l=$(printf '%s\n' ${runs[ours.b2b.32.load]:-} | sed -n "${i}p")
    share=$(awk -v r="$r" -v c="$ceiling32" 'BEGIN { if (r == "" || c == "n/a" || c == 0) print "n/a"; else printf "%.0f", r / c * 100 }')
    b2b32_runs+="${b2b32_runs:+, }$share % (load $l)"
    b2b32_lowest=$(awk -v a="$b2b32_lowest" -v b="$share" 'BEGIN { if (b == "n/a" || a == "n/a") print "n/a"; else if (a == "" || b + 0 < a + 0) print b; else print a }')
done

# Idle: fresh processes, no master, side by side, and beside them a process that only
# wakes once a second (the price of the sampler's wake alone).
start_servers
build/bench/wake_floor &
floor=$!
started+=("$floor")
sleep 2
idle_load=$(loadavg)
echo "idle: ${IDLE_SECS} s (load $idle_load)" >&2
read -r _ s0 _ < <(build/bench/process_cpu "$svc")
read -r _ r0 _ < <(build/bench/process_cpu "$ref")
read -r _ f0 _ < <(build/bench/process_cpu "$floor")
sleep "$IDLE_SECS"
read -r _ s1 _ < <(build/bench/process_cpu "$svc")
read -r _ r1 _ < <(build/bench/process_cpu "$ref")
read -r _ f1 _ < <(build/bench/process_cpu "$floor")
pct() { awk -v d="$1" -v s="$IDLE_SECS" 'BEGIN {printf "%.3f", d / 1e9 / s * 100}'; }
idle_cpu=$(pct $((s1 - s0)))
ref_idle_cpu=$(pct $((r1 - r0)))
floor_idle_cpu=$(pct $((f1 - f0)))
idle_rss=$(status_field "$svc" VmRSS)
ref_idle_rss=$(status_field "$ref" VmRSS)
idle_threads=$(status_field "$svc" Threads)
ref_idle_threads=$(status_field "$ref" Threads)
awk -v exe="$(readlink "/proc/$svc/exe")" -v own="$work/" -f bench/smaps_parts.awk "/proc/$svc/smaps" >"$work/parts.ours"
awk -v exe="$(readlink "/proc/$ref/exe")" -v own="$work/" -f bench/smaps_parts.awk "/proc/$ref/smaps" >"$work/parts.ref"
stop_servers
part_rows=""
sum() { awk -v k="$1" -v c="$2" '$1 == k { print $c; f = 1 } END { if (!f) print 0 }' "$3"; }
for part in executable executable_bss our_libraries system_libraries heap thread_heaps thread_stacks main_stack anon other_files kernel; do
    case $part in
        executable) label="the executable (code and initialised data)" ;;
        executable_bss) label="the executable's zero-initialised data (.bss)" ;;
        our_libraries) label="our libraries beside it (libTesk4.so, libWinRing0.so), with their .bss" ;;
        system_libraries) label="system libraries (C and C++ runtime, libmodbus, ...), with their .bss" ;;
        heap) label="main heap ([heap])" ;;
        thread_heaps) label="threads' malloc arenas" ;;
        thread_stacks) label="thread stacks" ;;
        main_stack) label="main thread's stack" ;;
        anon) label="other anonymous memory" ;;
        other_files) label="other mapped files" ;;
        kernel) label="[vdso], [vvar] and the like" ;;
    esac
    part_rows+="| $label | $(sum "$part" 2 "$work/parts.ours") | $(sum "$part" 3 "$work/parts.ours") | $(sum "$part" 2 "$work/parts.ref") | $(sum "$part" 3 "$work/parts.ref") |"$'\n'
done
total_col() { awk -v c="$1" '{ s += $c } END { print s + 0 }' "$2"; }
part_rows+="| total | $(total_col 2 "$work/parts.ours") | $(total_col 3 "$work/parts.ours") | $(total_col 2 "$work/parts.ref") | $(total_col 3 "$work/parts.ref") |"$'\n'

# The Windows build under Wine: a sanity figure, in a section of its own.
wine_section=""
wine_idle="n/a"
wine_idle_load="n/a"
if [ "$WINE" != 0 ]; then
    if wine_section=$(BENCH_WINE_FIGURES="$work/wine.figures" bash bench/run_wine_bench.sh "$SECS" "$IDLE_SECS"); then
        wine_idle=$(field idle_cpu "$(cat "$work/wine.figures" 2>/dev/null)")
        wine_idle_load=$(field idle_load "$(cat "$work/wine.figures" 2>/dev/null)")
        :
    else
        wine_section="## Windows build under Wine (sanity figure, not comparable)"$'\n\n'"The Wine run (\`bench/run_wine_bench.sh $SECS $IDLE_SECS\`) failed this time; see its output."
    fi
fi

# The closing table: every target, the figure that decides it (the median of the runs,
# as in the tables above, or the lowest run where every run must pass), each run's
# figure with its load average, and whether it is met.
WINE_IDLE_TODAY=0.35  # % of one core: the Windows build's idle figure before this round
wine_bound=$(awk -v t="$WINE_IDLE_TODAY" 'BEGIN { printf "%.3f", t / 3 }')
verdict() {  # value op bound
    awk -v v="$1" -v op="$2" -v b="$3" 'BEGIN {
        if (v == "n/a" || v == "") print "n/a";
        else if ((op == "<=" && v + 0 <= b + 0) || (op == ">=" && v + 0 >= b + 0)) print "met";
        else print "**missed**" }'
}
nth() { printf '%s\n' ${runs[$1]:-} | sed -n "${2}p"; }
# Each run's ratio ours / ref of a figure, with the two runs' load averages.
ratio_runs() {  # mode masters figure
    local i text=""
    for ((i = 1; i <= REPS; i++)); do
        text+="${text:+, }$(ratio "$(nth "ours.$1.$2.$3" "$i")" "$(nth "ref.$1.$2.$3" "$i")") (load $(nth "ours.$1.$2.load" "$i") / $(nth "ref.$1.$2.load" "$i"))"
    done
    printf '%s' "$text"
}
target_rows=""
target() {  # text bound-text value op bound runs
    target_rows+="| $1 | $2 | $3 | $6 | $(verdict "$3" "$4" "$5") |"$'\n'
}
target "idle, % of one core" "≤ 0.010" "$idle_cpu" "<=" 0.010 "one run of ${IDLE_SECS} s (load $idle_load); ref $ref_idle_cpu; a process that only wakes once a second $floor_idle_cpu"
for masters in "${MASTERS[@]}"; do
    cpu_bound=1.20
    if [ "$masters" = 1 ]; then cpu_bound=1.50; fi
    target "paced x$masters, CPU per request / ref" "≤ $cpu_bound" \
        "$(ratio "$(med "ours.paced.$masters.cpu" %.1f)" "$(med "ref.paced.$masters.cpu" %.1f)")" "<=" "$cpu_bound" \
        "$(ratio_runs paced "$masters" cpu)"
    target "paced x$masters, p50 / ref" "≤ 1.10" \
        "$(ratio "$(med "ours.paced.$masters.p50" %.0f)" "$(med "ref.paced.$masters.p50" %.0f)")" "<=" 1.10 \
        "$(ratio_runs paced "$masters" p50)"
    target "paced x$masters, p99 / ref" "≤ 2.00" \
        "$(ratio "$(med "ours.paced.$masters.p99" %.0f)" "$(med "ref.paced.$masters.p99" %.0f)")" "<=" 2.00 \
        "$(ratio_runs paced "$masters" p99)"
done
target "b2b x32, % of the pause ceiling, every run (the lowest decides)" "≥ 95" "$b2b32_lowest" ">=" 95 "$b2b32_runs"
target "Windows build under Wine: idle, % of one core (service process)" "≤ $wine_bound (a third of $WINE_IDLE_TODAY)" \
    "$wine_idle" "<=" "$wine_bound" "one run of ${IDLE_SECS} s (load $wine_idle_load)"
targets_table="| target | bound | measured | each run (load average at its start; ratios: ours / ref) | |"$'\n'"|---|---|---|---|---|"$'\n'"$target_rows"

out=docs/performance.md
{
    echo "# Performance"
    echo
    echo "Figures from one run of \`bench/run_bench.sh $SECS\` on $(date -u +%Y-%m-%d), $(nproc) cores, loopback"
    echo "only; the load generator and the servers share the machine, and so did whatever else"
    echo "ran on it (load average $measure_start when the measurements began; each run's is in"
    echo "the list at the end). \"ref\" is a server made of libmodbus's own"
    echo "\`modbus_receive\`/\`modbus_reply\` over a select loop; ratios are ours / ref. Every request"
    echo "reads 125 holding registers. Each load ran $REPS times for $SECS s, ours and ref one after the"
    echo "other, alternating which went first; the tables show the median of the $REPS runs (errors:"
    echo "the total). Masters connect and have one request answered before the timed run starts."
    echo
    echo "Latency: from the moment a master sent a request to its reply, as a libmodbus master"
    echo "sees it. CPU per request: the server process's processor time, all its threads, from the"
    echo "moment every master had its first reply to the last reply, divided by the requests answered."
    echo "It is the total that \`/proc/PID/stat\` shows in 10 ms ticks, read in nanoseconds"
    echo "(\`clock_getcpuclockid\`; the run list gives the ticks as a check), and it includes"
    echo "whatever the server does in the background meanwhile."
    echo
    echo "## Paced masters (polling)"
    echo
    echo "Each master sends its next request ${INTERVAL_MS} ms after it sent the previous one, not ${INTERVAL_MS} ms"
    echo "after the reply: 100 requests a second per master. A master's sends are on a ${INTERVAL_MS} ms"
    echo "grid from its start, and the masters' starts are spread evenly over the first ${INTERVAL_MS} ms. A"
    echo "reply that comes back after the next send was due makes that send late: it goes as soon"
    echo "as the reply is in, and the grid moves with it (late sends are a share of all requests)."
    echo
    echo "| masters | ours req/s | ours p50 µs | ours p99 µs | ours CPU µs/req | ref req/s | ref p50 µs | ref p99 µs | ref CPU µs/req | p50 ratio | p99 ratio | CPU ratio | late sends % ours / ref | errors ours / ref |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "$paced_rows"
    echo
    if [ -n "$placement_rows" ]; then
        echo "### One paced master, placed"
        echo
        echo "The same load of one paced master, $REPS runs each, with both servers held to processor 0"
        echo "(\`taskset\`) and the master held to the same processor or to the other one;"
        echo "medians, ratios ours / ref. Left to the scheduler, a master and the session it"
        echo "talks to land sometimes on one processor and sometimes on two, and on this kind of"
        echo "machine the second costs far more than either server's own work."
        echo
        echo "| placement | ours p50 µs | ours p99 µs | ours CPU µs/req | ref p50 µs | ref p99 µs | ref CPU µs/req | p50 ratio | p99 ratio | CPU ratio |"
        echo "|---|---|---|---|---|---|---|---|---|---|"
        printf '%s\n' "$placement_rows"
    fi
    echo "## Back to back"
    echo
    echo "Each master sends its next request as soon as it has the reply."
    echo
    echo "| masters | ours req/s | ours p50 µs | ours p99 µs | ours CPU µs/req | ref req/s | ref p50 µs | ref p99 µs | ref CPU µs/req | req/s ratio | p50 ratio | p99 ratio | CPU ratio | errors ours / ref |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "$b2b_rows"
    echo
    echo "Under load (all runs): ours peak RSS ${peak_rss} kB, peak ${peak_threads[ours]} threads; ref peak RSS ${ref_rss} kB, ${peak_threads[ref]} thread(s)."
    echo
    echo "### Against the ceiling of the reply pause"
    echo
    echo "The service pauses ${PAUSE_MS} ms after each reply (the value in $pause_from) before"
    echo "it reads that connection again, so a back-to-back master's cycle is at least the pause"
    echo "plus the service's time for one request, and N masters cannot pass"
    echo "N / (${PAUSE_MS} ms + service time). The service time is the p50 latency of one paced master"
    echo "against the service, ${service_us} µs in this run: a paced request finds its session waiting,"
    echo "the pause long over, so its latency is the service's work plus loopback and wake-ups,"
    echo "none of the pause. The master's own turn-around happens during the pause and adds"
    echo "nothing. For 32 masters: 32 / (${PAUSE_MS} ms + ${service_us} µs) = ${ceiling32} req/s; measured"
    echo "${rps32} req/s, **${share32} %** of the ceiling."
    echo
    echo "| masters | ceiling req/s | measured req/s | of the ceiling |"
    echo "|---|---|---|---|"
    printf '%s' "$ceiling_rows"
    echo
    echo "## Idle"
    echo
    echo "Both servers freshly started, with no master, side by side for ${IDLE_SECS} s (from 2 s after"
    echo "they started; load average $idle_load)."
    echo
    echo "| | ours | ref | ratio |"
    echo "|---|---|---|---|"
    echo "| CPU, % of one core | $idle_cpu | $ref_idle_cpu | $(ratio "$idle_cpu" "$ref_idle_cpu") |"
    echo "| RSS kB | $idle_rss | $ref_idle_rss | $(ratio "$idle_rss" "$ref_idle_rss") |"
    echo "| threads | $idle_threads | $ref_idle_threads | $(ratio "$idle_threads" "$ref_idle_threads") |"
    echo
    echo "Beside them, for the price of a wake-up alone: a process that sleeps to each next"
    echo "whole second and does nothing else (\`bench/wake_floor.cpp\`) used $floor_idle_cpu % of one"
    echo "core. The service's sampler wakes as often, and each time reads the processor times and"
    echo "the adapters' counters."
    echo
    echo "What the resident memory is made of at the end of those ${IDLE_SECS} s, from \`/proc/PID/smaps\`."
    echo "Anonymous memory is told apart by its layout (\`bench/smaps_parts.awk\`): a file's"
    echo "zero-initialised data follows that file's mappings, a thread's stack lies right above"
    echo "its guard page, a thread's malloc arena right below the reserved rest of its 64 MB. PSS"
    echo "shares each page among the processes that map it, so shared libraries count less there."
    echo
    echo "| part | ours RSS kB | ours PSS kB | ref RSS kB | ref PSS kB |"
    echo "|---|---|---|---|---|"
    printf '%s' "$part_rows"
    echo
    if [ -n "$wine_section" ]; then
        printf '%s\n\n' "$wine_section"
    fi
    echo "## Targets"
    echo
    echo "Every target of this run: the medians above decide (ratios are of the medians), except"
    echo "where every run must pass. Ratios per run pair ours and ref of the same round."
    echo
    printf '%s\n' "$targets_table"
    echo "## Every run"
    echo
    echo "In the order they ran; load average over 1 minute when the run started. CPU ticks:"
    echo "the same processor time as \`/proc/PID/stat\` counts it."
    echo
    echo "| run | load avg | load | masters | server | req/s | p50 µs | p99 µs | CPU µs/req | CPU ticks | late sends | errors | connected |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s' "$run_rows"
    echo
} >"$out.new"
# The soak figures (bench/run_soak.sh) and the notes are kept as they were.
if [ -f "$out" ] && grep -qE '^## (Soak|Notes)' "$out"; then
    awk '/^## (Soak|Notes)/ { keep = 1 } keep' "$out" >>"$out.new"
fi
mv "$out.new" "$out"
echo "wrote $out (every run: $log)" >&2
echo >&2
printf '%s' "$targets_table" >&2
