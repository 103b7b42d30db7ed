#!/usr/bin/env bash
# The Modbus listener over TLS against real third-party peers: pymodbus as the master with
# Operator, Viewer and role-less certificates, openssl s_client for each refusal (a fatal
# alert, one trace line, a count on the metrics page), the Maximum Fragment Length
# extension, resumed sessions keeping their role, handshakes that never finish (closed at
# their deadline, and 40 of them locking no master out), certificates replaced while the
# service runs, a key file every user may read, and PlainTCP=off. The native build first,
# then the Windows build under Wine (the table of masters and refusals). Certificates are
# made here (make_certificates.sh). Meant to run inside a private network namespace
# (scripts/test.sh runs it so); ends with "N passed, N failed".
#   check_tls.sh [NATIVE_BUILD [--native-only]]   (default build/native; the Windows build:
#                                                  the one scripts/wine_env.sh names)
set -uo pipefail
cd "$(dirname "$0")/../.."
NATIVE=${1:-build/native}
source scripts/wine_env.sh
PY=/usr/bin/python3  # Debian's, with pymodbus

source tests/check_common.sh
not_listening() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

certs=$scratch/certs
bash tests/tls/make_certificates.sh "$certs" >/dev/null || { echo "cannot make certificates"; echo "0 passed, 1 failed"; exit 1; }

# A service folder: FOLDER EXECUTABLE LIBRARY PLAIN_PORT TLS_PORT METRICS_PORT [EXTRA [TLS] LINES]
prepare() {
    local folder=$1
    mkdir -p "$folder/tls"
    cp "$2" "$3" "$folder/"
    cp "$certs/server.pem" "$certs/server.key" "$certs/ca.pem" "$certs/masters.crl" "$folder/tls/"
    chmod 600 "$folder/tls/server.key"
    {
        printf '[SYSTEM]\r\nPort=%s\r\n[METRICS]\r\nPort=%s\r\n' "$4" "$6"
        printf '[TLS]\r\nPort=%s\r\nCertificate=tls/server.pem\r\nKey=tls/server.key\r\n' "$5"
        printf 'ClientCA=tls/ca.pem\r\nCRL=tls/masters.crl\r\nHandshakeTimeout=3\r\n%s' "${7:-}"
        printf '[ROLES]\r\nOperator=read,write,identify\r\nViewer=read,identify\r\nNoRole=none\r\n'
    } >"$folder/TESKMod.ini"
}

# What pymodbus gets for each request: "ok", "exception:N" or "failed", one per line.
pymodbus_gets() {  # pymodbus_gets PORT MASTER EXPECTED REQUEST...
    local port=$1 master=$2 expected=$3 got
    shift 3
    got=$(timeout 30 "$PY" tests/tls/tls_master.py "$port" "$certs" "$master" "$@" | tr '\n' ' ')
    echo "         $master $*: $got"
    [ "$got" = "$expected " ]
}

# Frames: read 4 holding registers; write register 1; identify (this system's 127).
READ=000100000006010300000004
WRITE=000200000006010600010007
IDENTIFY=000300000006017f00000000

# Sends one frame over s_client and prints the reply in hex (nothing when refused); the
# client's own output is kept in $scratch/sclient.txt.
sclient() {  # sclient PORT FRAME MASTER [s_client options...]
    local port=$1 frame=$2 master=$3 who=()
    shift 3
    [ "$master" != none ] && who=(-cert "$certs/$master.pem" -key "$certs/$master.key")
    (echo "$frame" | xxd -r -p; sleep 1) |
        timeout 20 openssl s_client -connect "127.0.0.1:$port" -CAfile "$certs/ca.pem" -verify_return_error \
            -verify_ip 127.0.0.1 "${who[@]}" "$@" 2>"$scratch/sclient.txt" -quiet 2>>"$scratch/sclient.txt" | xxd -p | tr -d '\n'
}

# The reply to FRAME begins with its transaction, protocol, length and unit, then the
# function: a function with bit 7 set is an exception.
served() {  # served PORT MASTER FRAME FUNCTION_HEX [options...]
    local port=$1 master=$2 frame=$3 function=$4 reply
    shift 4
    reply=$(sclient "$port" "$frame" "$master" "$@")
    echo "         $master: reply ${reply:-(none)}"
    [ "${reply:14:2}" = "$function" ]
}

refused() {  # refused PORT MASTER [options...]: no reply, an alert
    local port=$1 master=$2 reply
    shift 2
    reply=$(sclient "$port" "$READ" "$master" "$@")
    echo "         $master: reply '${reply}', client: $(grep -m1 -iE 'alert|error' "$scratch/sclient.txt")"
    [ -z "$reply" ] && grep -qiE 'alert|no protocols|unsupported' "$scratch/sclient.txt"
}

metric() {  # metric METRICS_PORT SAMPLE: its value
    curl -s "http://127.0.0.1:$1/metrics" | awk -v s="$2" '$1 == s {print $2}'
}

counted() {  # counted METRICS_PORT SAMPLE VALUE
    local value
    value=$(metric "$1" "$2")
    echo "         $2 = ${value:-(none)}"
    [ "$value" = "$3" ]
}

traced() {  # traced TRACE_FILE PATTERN [COUNT]: PATTERN appears COUNT times (default 1)
    local times
    times=$(tr -d '\r' <"$1" | grep -cE "$2")
    echo "         trace: $2 ($times)"
    [ "$times" -eq "${3:-1}" ]
}

# The masters and the refusals, against a service on TLS_PORT.
masters_and_refusals() {  # masters_and_refusals NAME TLS_PORT METRICS_PORT
    local name=$1 port=$2 metrics=$3
    check_said "$name: Operator reads and writes (pymodbus)" pymodbus_gets "$port" operator "ok ok" read write
    check_said "$name: Viewer reads, its write gets exception 01 (pymodbus)" \
        pymodbus_gets "$port" viewer "ok exception:1" read write
    check_said "$name: no role, NoRole=none: every request gets exception 01 (pymodbus)" \
        pymodbus_gets "$port" norole "exception:1 exception:1" read write
    check_said "$name: no role: identify gets exception 01" served "$port" norole "$IDENTIFY" ff
    check_said "$name: Operator identifies" served "$port" operator "$IDENTIFY" 7f
    local refusal
    while read -r master reason options; do
        check_said "$name: $master refused at the handshake" refused "$port" "$master" $options
        check_said "$name: $master counted as $reason" \
            counted "$metrics" "teskmod_tls_handshakes_refused_total{reason=\"$reason\"}" 1
        check_said "$name: a verified master is served after the $master refusal" \
            served "$port" operator "$READ" 03
    done <<'TABLE'
none no_certificate
other untrusted
expired expired
revoked revoked
serveronly key_usage
operator protocol -tls1_1 -cipher DEFAULT:@SECLEVEL=0
TABLE
    check_said "$name: served with a Maximum Fragment Length of 512" \
        served "$port" operator "$READ" 03 -tls1_2 -maxfraglen 512
    check_said "$name: the service agrees to the fragment length of 512" grep -q 'max fragment length' <(
        echo | openssl s_client -connect "127.0.0.1:$port" -CAfile "$certs/ca.pem" -cert "$certs/operator.pem" \
            -key "$certs/operator.key" -tls1_2 -maxfraglen 512 -tlsextdebug 2>/dev/null)
    for version in tls1_2 tls1_3; do
        rm -f "$scratch/session"
        served "$port" viewer "$READ" 03 "-$version" -sess_out "$scratch/session" >/dev/null
        check_said "$name: $version: a resumed Viewer session still has its write refused" \
            served "$port" viewer "$WRITE" 86 "-$version" -sess_in "$scratch/session"
        check_said "$name: $version: the session was resumed" grep -q '^Reused' <(
            echo | openssl s_client -connect "127.0.0.1:$port" -CAfile "$certs/ca.pem" -cert "$certs/viewer.pem" \
                -key "$certs/viewer.key" "-$version" -sess_in "$scratch/session" 2>/dev/null)
    done
    check_said "$name: resumed handshakes counted" test "$(metric "$metrics" 'teskmod_tls_handshakes_total{resumed="true"}')" -ge 4
}

# Handshakes that never finish: 40 connections that send nothing, opened at once; a
# verified master is served beside them, and each is closed by the service.
stalled_handshakes() {  # stalled_handshakes TLS_PORT
    "$PY" - "$1" "$certs" <<'PY'
import socket, ssl, sys
port, certs = int(sys.argv[1]), sys.argv[2]
stalled = [socket.create_connection(("127.0.0.1", port)) for _ in range(40)]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_verify_locations(f"{certs}/ca.pem")
ctx.check_hostname = False
ctx.load_cert_chain(f"{certs}/operator.pem", f"{certs}/operator.key")
with ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10)) as master:
    master.sendall(bytes.fromhex("000100000006010300000004"))
    reply = master.recv(64)
print(f"         master beside 40 stalled handshakes: reply {reply.hex()}")
closed = 0
for s in stalled:
    s.settimeout(30)  # the deadline is 3 s; this only bounds a broken service
    try:
        closed += s.recv(1) == b""
    except OSError:
        closed += 1
print(f"         stalled handshakes closed by the service: {closed} of 40")
sys.exit(0 if reply[7:8] == b"\x03" and closed == 40 else 1)
PY
}

# Replaced certificates: the next handshake shows the new one; a broken replacement
# keeps it, said once.
subject_seen() {  # subject_seen TLS_PORT CN
    local seen
    for _ in $(seq 30); do  # the files are looked at once a second at most
        seen=$(echo | openssl s_client -connect "127.0.0.1:$1" -CAfile "$certs/ca.pem" -cert "$certs/operator.pem" \
            -key "$certs/operator.key" 2>/dev/null | sed -n 's/^subject=//p')
        [[ "$seen" == *"$2"* ]] && { echo "         subject: $seen"; return 0; }
        sleep 0.3
    done
    echo "         subject: $seen"
    return 1
}

echo "== native"
prepare "$scratch/native" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5371 8871 9571
"$NATIVE/debug_screen_viewer" >"$scratch/native-trace.txt" 2>&1 &
pids+=($!)
"$scratch/native/TESKModSvc" -S >"$scratch/native.log" 2>&1 &
native=$!
pids+=($native)
wait_for_port 8871 30
check_said "native: Operator served before any refusal" served 8871 operator "$READ" 03
masters_and_refusals native 8871 9571
for reason in "no certificate" "untrusted certificate" "expired certificate" "revoked certificate" \
    "wrong key usage" "protocol version"; do
    check_said "native: one trace line for the $reason refusal" traced "$scratch/native-trace.txt" \
        "TLS handshake from 127\.0\.0\.1 refused: $reason"
done
check_said "native: a refused request traced with its role" traced "$scratch/native-trace.txt" \
    "refused for its role: Viewer may not write" 3
check_said "native: 40 unfinished handshakes lock no master out, each closed (for room or at its deadline)" stalled_handshakes 8871
check_said "native: handshakes not finished in time counted" test "$(metric 9571 'teskmod_tls_handshakes_refused_total{reason="timeout"}')" -ge 1
cp "$certs/server2.pem" "$scratch/native/tls/server.pem"
cp "$certs/server2.key" "$scratch/native/tls/server.key"
check_said "native: replaced certificates used by the next connection" subject_seen 8871 "TESKMod replaced"
echo "not a certificate" >"$scratch/native/tls/server.pem"
sleep 1.5
check_said "native: a broken replacement keeps the certificates in use" subject_seen 8871 "TESKMod replaced"
served 8871 operator "$READ" 03 >/dev/null
check_said "native: the broken replacement said once" traced "$scratch/native-trace.txt" "changed certificate files do not load" 1

kill "$native"
wait "$native" 2>/dev/null  # one server per computer: the next ones run after it

echo "== native: a key file every user may read, PlainTCP=off"
prepare "$scratch/open-key" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5372 8872 9572
chmod 644 "$scratch/open-key/tls/server.key"
"$scratch/open-key/TESKModSvc" -S >"$scratch/open-key.log" 2>&1 &
service=$!
pids+=($service)
check_said "native: with a key every user may read the plain port still serves" wait_for_port 5372 30
check_said "native: ... the key is refused, said on standard error" \
    grep -q 'may be read by every user of this system: it is not used' "$scratch/open-key.log"
check_said "native: ... and the TLS port stays closed" not_listening 8872
kill "$service"
wait "$service" 2>/dev/null
prepare "$scratch/tls-only" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5373 8873 9573 $'PlainTCP=off\r\n'
"$scratch/tls-only/TESKModSvc" -S >"$scratch/tls-only.log" 2>&1 &
service=$!
pids+=($service)
wait_for_port 8873 30
check_said "native: PlainTCP=off: TLS served" served 8873 operator "$READ" 03
check_said "native: PlainTCP=off: the plain port serves no Modbus" not_listening 5373
kill "$service"
wait "$service" 2>/dev/null

if [ "${2:-}" != --native-only ] && [ -f "$WINE_BUILD/TESKModSvc.exe" ]; then
    echo "== Windows build under Wine ($WINE_PRESET)"
    wine_ready
    wine_used=1
    prepare "$scratch/windows" "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" 5374 8874 9574
    (cd "$scratch/windows" && exec "$WINE_BIN" ./TESKModSvc.exe -S) >"$scratch/windows.log" 2>&1 &
    pids+=($!)
    if wait_for_port 8874 120; then
        masters_and_refusals windows 8874 9574
        check_said "windows: 40 unfinished handshakes lock no master out, each closed (for room or at its deadline)" \
            stalled_handshakes 8874
    else
        check_said "windows: the TLS listener opens" false
        tail -5 "$scratch/windows.log" | sed 's/^/         /'
    fi
fi

check_counts
