#!/usr/bin/env bash
# What TLS costs the service beside plain TCP, on one running TESKModSvc with both
# listeners: paced masters reading 125 registers every 10 ms over each (processor time
# per request and p50), then full and resumed handshakes one after another (time as the
# master sees it, and the service's processor time per connection), under TLS 1.3 and
# TLS 1.2. Certificates are made at run time (tests/tls/make_certificates.sh, ECDSA
# P-256). Writes the "## TLS beside plain TCP" section of docs/performance.md (the rest
# of the page is kept) and every run's line to build/bench/run_tls_bench.log. Not part
# of scripts/test.sh.
#   bench/run_tls_bench.sh [SECONDS_PER_RUN]   (default 10)
# Environment: BENCH_REPS, runs of each load (default 3; the tables show the medians);
# BENCH_MASTERS (default 8); BENCH_HANDSHAKES, connections per handshake run (default 300);
# BENCH_SERVICE, a folder holding another TESKModSvc to measure (default build/native: a
# before and after, run in turns); BENCH_PAGE=0 leaves docs/performance.md as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-10}
REPS=${BENCH_REPS:-3}
MASTERS=${BENCH_MASTERS:-8}
HANDSHAKES=${BENCH_HANDSHAKES:-300}
INTERVAL_MS=10
ROOT=$(pwd)

if [ -z "${TESK_BENCH_NETNS:-}" ]; then
    bash scripts/build.sh native
    cmake -S bench -B build/bench -G Ninja >/dev/null
    cmake --build build/bench --target tls_load >/dev/null
    # A network namespace of its own: no other service or traffic on its ports.
    if unshare -n true 2>/dev/null; then
        exec unshare -n env TESK_BENCH_NETNS=1 bash "$ROOT/bench/run_tls_bench.sh" "$@"
    fi
else
    ip link set lo up
fi

work=$(mktemp -d)
svc=""
trap '[ -n "$svc" ] && kill "$svc" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
bash tests/tls/make_certificates.sh "$work/certs" >/dev/null
cp build/native/*.so "$work/" 2>/dev/null || true
cp "${BENCH_SERVICE:-build/native}/TESKModSvc" "$work/"
plain=$((20000 + RANDOM % 20000))
tls=$((plain + 1))
printf '[SYSTEM]\r\nPort=%d\r\n[TLS]\r\nPort=%d\r\nCertificate=%s\r\nKey=%s\r\nClientCA=%s\r\n' \
    "$plain" "$tls" "$work/certs/server.pem" "$work/certs/server.key" "$work/certs/ca.pem" >"$work/TESKMod.ini"
"$work/TESKModSvc" -S >"$work/service.log" 2>&1 &
svc=$!
for _ in $(seq 100); do
    [ -n "$(ss -Hltn "( sport = :$tls )")" ] && break
    sleep 0.1
done
mkdir -p build/bench
log=build/bench/run_tls_bench.log
: >"$log"
client=(--ca "$work/certs/ca.pem" --cert "$work/certs/operator.pem" --key "$work/certs/operator.key")
field() { awk -v k="$1" '{ for (i = 1; i <= NF; i++) if (index($i, k "=") == 1) { print substr($i, length(k) + 2); exit } }' <<<"$2"; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A runs
add() { runs[$1]="${runs[$1]:-} $2"; }
for rep in $(seq "$REPS"); do
    for over in plain tls; do
        port=$plain
        extra=()
        [ "$over" = tls ] && port=$tls && extra=("${client[@]}")
        out=$(build/bench/tls_load requests 127.0.0.1 "$port" "$MASTERS" "$SECS" "$INTERVAL_MS" "${extra[@]}" \
            --server-pid "$svc")
        echo "requests $over rep=$rep $out" | tee -a "$log"
        n=$(field requests "$out")
        add "$over.cpu" "$(awk -v c="$(field server_cpu_us "$out")" -v n="$n" 'BEGIN { printf "%.1f", c / n }')"
        add "$over.p50" "$(field p50_us "$out")"
        add "$over.errors" "$(field errors "$out")"
    done
    out=$(build/bench/tls_load handshakes 127.0.0.1 "$plain" "$HANDSHAKES" full --server-pid "$svc")
    echo "connections plain rep=$rep $out" | tee -a "$log"
    n=$(field handshakes "$out")
    add "plain.conn.cpu" "$(awk -v c="$(field server_cpu_us "$out")" -v n="$n" 'BEGIN { printf "%.0f", c / n }')"
    add "plain.conn.reply" "$(field reply_p50_us "$out")"
    for version in 13 12; do
        flags=()
        [ "$version" = 12 ] && flags=(--tls12)
        for kind in full resumed; do
            out=$(build/bench/tls_load handshakes 127.0.0.1 "$tls" "$HANDSHAKES" "$kind" "${client[@]}" "${flags[@]}" \
                --server-pid "$svc")
            echo "handshakes $kind tls1.$version rep=$rep $out" | tee -a "$log"
            n=$(field handshakes "$out")
            add "$version.$kind.cpu" "$(awk -v c="$(field server_cpu_us "$out")" -v n="$n" 'BEGIN { printf "%.0f", c / n }')"
            add "$version.$kind.time" "$(field hs_p50_us "$out")"
            add "$version.$kind.reply" "$(field reply_p50_us "$out")"
            add "$version.$kind.resumed" "$(field resumed "$out")/$n"
        done
    done
done

m() { median <<<"${runs[$1]}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
cpu_ratio=$(ratio "$(m tls.cpu)" "$(m plain.cpu)")
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "missed" }'; }
when=$(date -u +%Y-%m-%d)
cores=$(nproc)
section=$work/section.md
{
    echo "## TLS beside plain TCP"
    echo
    echo "Measured by \`bench/run_tls_bench.sh $SECS\` on $when ($cores cores shared with other work;"
    echo "medians of $REPS runs; every run in \`build/bench/run_tls_bench.log\`). One service with both"
    echo "listeners, its certificate ECDSA P-256 with its intermediate, masters with an ECDSA"
    echo "P-256 certificate; the masters are \`bench/tls_load\` (OpenSSL), the same code over"
    echo "both ports. Processor time is the service's, all threads."
    echo
    echo "$MASTERS paced masters, 125 registers every $INTERVAL_MS ms each, $SECS s (connects and handshakes"
    echo "before the timed run):"
    echo
    echo "| over | service CPU per request (µs) | p50 (µs) | errors |"
    echo "|---|---|---|---|"
    echo "| plain TCP | $(m plain.cpu) | $(m plain.p50) | $(m plain.errors) |"
    echo "| TLS 1.3 | $(m tls.cpu) | $(m tls.p50) | $(m tls.errors) |"
    echo
    echo "A paced TLS request costs ${cpu_ratio}x the plain one's processor time (goal at most 1.3x:"
    echo "$(verdict "$cpu_ratio" 1.3))."
    echo
    echo "$HANDSHAKES connections one after another, each: connect, handshake, one read of 10"
    echo "registers, close; plain TCP the same without the handshake. Times are p50 as the master"
    echo "sees them, from its connect; CPU is the service's per connection, accept, request and"
    echo "close included. The handshake's own share is the figure less the plain connection's."
    echo
    echo "| over | handshake | to handshake done (µs) | to the reply (µs) | service CPU per connection (µs) | of it the handshake (µs) | resumed |"
    echo "|---|---|---|---|---|---|---|"
    echo "| plain TCP | - | - | $(m plain.conn.reply) | $(m plain.conn.cpu) | - | - |"
    for version in 13 12; do
        for kind in full resumed; do
            echo "| TLS 1.${version#1} | $kind | $(m "$version.$kind.time") | $(m "$version.$kind.reply") | $(m "$version.$kind.cpu") | $(($(m "$version.$kind.cpu") - $(m plain.conn.cpu))) | $(tr ' ' '\n' <<<"${runs[$version.$kind.resumed]}" | grep -v '^$' | head -1) |"
        done
    done
    echo
    for version in 13 12; do
        t=$(ratio "$(($(m "$version.resumed.reply") - $(m plain.conn.reply)))" "$(($(m "$version.full.reply") - $(m plain.conn.reply)))")
        c=$(ratio "$(($(m "$version.resumed.cpu") - $(m plain.conn.cpu)))" "$(($(m "$version.full.cpu") - $(m plain.conn.cpu)))")
        echo "TLS 1.${version#1}: a resumed handshake takes ${t} of a full one's time and ${c} of its service CPU,"
        echo "each less the plain connection's (goal at most a third: time $(verdict "$t" 0.334), CPU $(verdict "$c" 0.334))."
        echo
    done
} >"$section"

cat "$section"
[ "${BENCH_PAGE:-1}" = 0 ] && exit 0
# The section replaces its earlier self, or goes before "## Notes".
page=docs/performance.md
python3 - "$page" "$section" <<'PY'
import re, sys
page, section = sys.argv[1], open(sys.argv[2]).read()
text = open(page).read()
pattern = re.compile(r"^## TLS beside plain TCP\n.*?(?=^## )", re.S | re.M)
if pattern.search(text):
    text = pattern.sub(lambda _: section, text, count=1)
elif "\n## Notes\n" in text:
    text = text.replace("\n## Notes\n", "\n" + section + "## Notes\n", 1)
else:
    text = text.rstrip("\n") + "\n\n" + section
open(page, "w").write(text)
PY
