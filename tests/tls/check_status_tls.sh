#!/usr/bin/env bash
# tesk_status against a TLS service: the service (with [TLS] and [ROLES]) and the tool
# run as an operator runs them, native and (when the Windows build has its OpenSSL) both
# under Wine, with certificates made here by tests/tls/make_certificates.sh. The tool is
# served with the right CA and a role that may read and identify; it is refused with
# another CA, at an address the service's certificate does not name, and over the plain
# port; a role without the right gets exception 1. Meant to run inside a private network
# namespace (scripts/test.sh runs it so); ends with "N passed, N failed".
#   check_status_tls.sh [NATIVE_BUILD]   (default build/native; the Windows build is the
#                                         one scripts/wine_env.sh names)
set -uo pipefail
cd "$(dirname "$0")/../.."
NATIVE=${1:-build/native}
source scripts/wine_env.sh

source tests/check_common.sh

# check NAME WANTED_EXIT TEXT COMMAND...: the command ends with WANTED_EXIT and its
# output holds TEXT (in place of the shared check).
check() {
    local name=$1 wanted=$2 text=$3 rc out
    shift 3
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" -eq "$wanted" ] && grep -qF -- "$text" <<<"$out"; then
        check_passed "$name"
    else
        check_failed "$name (exit $rc, wanted $wanted and \"$text\")"
        sed 's/^/         /' <<<"$out" | head -8
    fi
}

certs=$scratch/certs
if ! bash tests/tls/make_certificates.sh "$certs" >"$scratch/certificates.log" 2>&1; then
    echo "   FAIL  certificates made (tests/tls/make_certificates.sh)"
    cat "$scratch/certificates.log"
    echo "0 passed, 1 failed"
    exit 1
fi

# A folder with the executable, its board library and settings naming the certificates
# as the program sees them (prefix: "" natively, "Z:" under Wine).
prepare() {  # prepare FOLDER EXECUTABLE LIBRARY PLAIN_PORT TLS_PORT PREFIX
    mkdir -p "$1"
    cp "$2" "$3" "$1/"
    printf '[SYSTEM]\r\nPort=%s\r\n[TLS]\r\nPort=%s\r\nCertificate=%s\r\nKey=%s\r\nClientCA=%s\r\n' \
        "$4" "$5" "$6$certs/server.pem" "$6$certs/server.key" "$6$certs/ca.pem" >"$1/TESKMod.ini"
    printf '[ROLES]\r\nOperator=read,identify\r\nViewer=identify\r\nNoRole=none\r\n' >>"$1/TESKMod.ini"
}

# The cases, with the tool run as STATUS... and paths seen through PREFIX.
status_cases() {  # status_cases LABEL PLAIN_PORT TLS_PORT PREFIX STATUS...
    local label=$1 plain=$2 port=$3 p=$4
    shift 4
    local ca=(--tls-ca "$p$certs/ca.pem")
    local operator=(--tls-cert "$p$certs/operator.pem" --tls-key "$p$certs/operator.key")
    check "$label: served with the right CA and a role that may read" 0 "local address" \
        "$@" "${ca[@]}" "${operator[@]}" 127.0.0.1 "$port"
    check "$label: JSON over TLS" 0 '"identification_marker": 1' \
        "$@" --json "${ca[@]}" "${operator[@]}" 127.0.0.1 "$port"
    check "$label: refused with another CA" 1 "TLS handshake with 127.0.0.1 port $port failed" \
        "$@" --tls-ca "$p$certs/other-ca.pem" "${operator[@]}" 127.0.0.1 "$port"
    check "$label: refused at an address the certificate does not name" 1 "IP address mismatch" \
        "$@" "${ca[@]}" "${operator[@]}" 127.0.0.2 "$port"
    check "$label: a role without the right to read gets exception 1" 1 "exception code 1" \
        "$@" "${ca[@]}" --tls-cert "$p$certs/viewer.pem" --tls-key "$p$certs/viewer.key" 127.0.0.1 "$port"
    check "$label: no master certificate, refused by the service" 1 "tesk_status: reading registers" \
        "$@" "${ca[@]}" 127.0.0.1 "$port"
    check "$label: TLS to the plain port ends at the handshake's limit" 1 "not finished within" \
        "$@" "${ca[@]}" "${operator[@]}" 127.0.0.1 "$plain"
    check "$label: port 802 by default over TLS" 1 "no connection to 127.0.0.1 port 802" \
        "$@" "${ca[@]}" 127.0.0.1
    check "$label: a CA file that is not there" 1 "tesk_status: " \
        "$@" --tls-ca "$p$scratch/none.pem" 127.0.0.1 "$port"
    check "$label: a master certificate without the CA to check the service by" 2 "usage: tesk_status" \
        "$@" "${operator[@]}" 127.0.0.1 "$port"
}

echo "== native"
prepare "$scratch/native" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5370 5371 ""
"$scratch/native/TESKModSvc" -S >"$scratch/native.log" 2>&1 &
pids+=($!)
if wait_for_port 5371 30; then
    status_cases native 5370 5371 "" "$NATIVE/tesk_status"
else
    echo "   FAIL  native service listens on its TLS port"
    sed 's/^/         /' "$scratch/native.log" | tail -8
    failed=$((failed + 1))
fi

if [ -f "$WINE_BUILD/tesk_status.exe" ] && [ -f "$WINE_BUILD/TESKModSvc.exe" ]; then
    echo "== Windows build under Wine ($WINE_PRESET)"
    wine_used=1
    wine_ready
    prepare "$scratch/windows" "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" 5372 5373 "Z:"
    (cd "$scratch/windows" && exec "$WINE_BIN" ./TESKModSvc.exe -S) >"$scratch/windows.log" 2>&1 &
    pids+=($!)
    if wait_for_port 5373 120; then
        status_cases "Windows" 5372 5373 "Z:" "$WINE_BIN" "$WINE_BUILD/tesk_status.exe"
        # The native tool against the Windows service, and the reverse: one protocol.
        check "native tool, Windows service" 0 "local address" "$NATIVE/tesk_status" \
            --tls-ca "$certs/ca.pem" --tls-cert "$certs/operator.pem" --tls-key "$certs/operator.key" 127.0.0.1 5373
        check "Windows tool, native service" 0 "local address" "$WINE_BIN" "$WINE_BUILD/tesk_status.exe" \
            --tls-ca "Z:$certs/ca.pem" --tls-cert "Z:$certs/operator.pem" --tls-key "Z:$certs/operator.key" \
            127.0.0.1 5371
    else
        check_failed "Windows service listens on its TLS port"
        sed 's/^/         /' "$scratch/windows.log" | tail -8
    fi
else
    echo "   skip  Windows build: $WINE_BUILD has no tesk_status.exe"
fi

check_counts
