#!/usr/bin/env bash
# The metrics endpoint against the real tools: promtool checks the page the service
# serves, and a real Prometheus server (started here on loopback, with a configuration
# and storage of its own) scrapes the native service and the Windows build under Wine;
# its query API must then show up = 1 and the memory total that register 102 holds,
# read over Modbus. A service without [METRICS] must open no port besides its own.
# Over HTTPS (certificates made here with the openssl command), both builds serve a
# scraper that shows a certificate of the ClientCA and refuse one that shows none, and
# Prometheus with tls_config gets up = 1 (without a client certificate: up = 0).
# Meant to run inside a private network namespace (scripts/test.sh runs it so); ends
# with "N passed, N failed".
#   check_metrics.sh [NATIVE_BUILD]   (default build/native; the Windows build is the one
#                                      scripts/wine_env.sh names)
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
NATIVE=${1:-build/native}
source scripts/wine_env.sh

source tests/check_common.sh
wine_used=1  # its Windows build always runs: Wine's server is ended at the end

# A folder with the executable, its board library and a settings file.
prepare() {  # prepare FOLDER EXECUTABLE LIBRARY MODBUS_PORT [METRICS_PORT]
    mkdir -p "$1"
    cp "$2" "$3" "$1/"
    printf '[SYSTEM]\r\nPort=%s\r\nDESC=Metrics check\r\n' "$4" >"$1/TESKMod.ini"
    [ -n "${5:-}" ] && printf '[METRICS]\r\nPort=%s\r\n' "$5" >>"$1/TESKMod.ini"
}

promtool_clean() {  # promtool_clean PORT NAME
    curl -s -f "http://127.0.0.1:$1/metrics" >"$scratch/$2.prom" &&
        grep -q '^teskmod_build_info{version=' "$scratch/$2.prom" &&
        promtool check metrics <"$scratch/$2.prom"
}

# The value of a query's first sample, or nothing.
query() {
    curl -s -f "http://127.0.0.1:$PROMETHEUS_PORT/api/v1/query" --data-urlencode "query=$1" |
        python3 -c 'import json,sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if r else "")' 2>/dev/null
}

# Waits until Prometheus has tried job and recorded up = VALUE.
up_becomes() {  # up_becomes JOB VALUE
    for _ in $(seq 120); do
        [ "$(query "up{job=\"$1\"}")" = "$2" ] && return 0
        sleep 0.5
    done
    echo "         up{job=\"$1\"} = '$(query "up{job=\"$1\"}")'"
    return 1
}
scraped() { up_becomes "$1" 1; }  # scraped JOB: a scrape with up = 1
refused() { up_becomes "$1" 0; }  # refused JOB: tried, up = 0

# Prometheus's memory total for job equals register 102 (MiB) read over Modbus.
memory_agrees() {  # memory_agrees JOB MODBUS_PORT
    local register stored
    register=$(python3 tests/packaging/modbus_read.py 127.0.0.1 "$2" 102 1) || return 1
    stored=$(query "teskmod_memory_total_bytes{job=\"$1\"}")
    echo "         $1: register 102 = 0x$register MiB, Prometheus has '$stored' bytes"
    [ -n "$stored" ] && [ "$stored" = "$((16#$register * 1048576))" ]
}

# Nothing but the Modbus port listens when [METRICS] is absent.
only_modbus_listens() {  # only_modbus_listens MODBUS_PORT
    local listening
    listening=$(ss -Htln | awk '{print $4}' | sed 's/.*://' | sort -u | tr '\n' ' ')
    echo "         listening: $listening"
    [ "$listening" = "$1 " ]
}

echo "== without [METRICS]"
prepare "$scratch/plain" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5360
"$scratch/plain/TESKModSvc" -S >"$scratch/plain.log" 2>&1 &
plain=$!
wait_for_port 5360 30
check "native service without [METRICS] opens only its Modbus port" only_modbus_listens 5360
kill "$plain"
wait "$plain" 2>/dev/null

echo "== native"
prepare "$scratch/native" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5361 9561
"$scratch/native/TESKModSvc" -S >"$scratch/native.log" 2>&1 &
pids+=($!)
plain_services=($!)
wait_for_port 9561 30
check "promtool check metrics (native)" promtool_clean 9561 native

echo "== Windows build under Wine ($WINE_PRESET)"
wine_ready
prepare "$scratch/windows" "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" 5362 9562
(cd "$scratch/windows" && exec "$WINE_BIN" ./TESKModSvc.exe -S) >"$scratch/windows.log" 2>&1 &
pids+=($!)
plain_services+=($!)
wait_for_port 9562 120
check "promtool check metrics (Windows build)" promtool_clean 9562 windows

# A CA, the service's certificate (for 127.0.0.1) and a scraper's, in $1, keys readable
# by their owner alone.
make_certificates() {  # make_certificates FOLDER
    mkdir -p "$1" && (
        cd "$1" && umask 077 &&
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
                -subj "/CN=metrics check CA" -days 2 &&
            for name in server scraper; do
                usage=clientAuth
                [ "$name" = server ] && usage="serverAuth\nsubjectAltName=IP:127.0.0.1"
                openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" \
                    -out "$name.csr" -subj "/CN=metrics check $name" &&
                    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
                        -out "$name.pem" -extfile <(printf "extendedKeyUsage=$usage\n") || exit 1
            done
    ) >/dev/null 2>&1
}

# prepare_https FOLDER EXECUTABLE LIBRARY MODBUS_PORT METRICS_PORT: the service over
# HTTPS with client certificates, its files beside it (tls/).
prepare_https() {
    prepare "$@"
    cp -r "$scratch/tls" "$1/tls"
    printf 'Certificate=tls/server.pem\r\nKey=tls/server.key\r\nClientCA=tls/ca.pem\r\n' >>"$1/TESKMod.ini"
}

https_scrape() {  # https_scrape PORT NAME [curl options...]: the page over HTTPS
    local port=$1 name=$2
    shift 2
    curl -s -f --cacert "$scratch/tls/ca.pem" "$@" "https://127.0.0.1:$port/metrics" >"$scratch/$name.prom" &&
        grep -q '^teskmod_build_info{version=' "$scratch/$name.prom" &&
        promtool check metrics <"$scratch/$name.prom"
}
with_certificate() { https_scrape "$1" "$2" --cert "$scratch/tls/scraper.pem" --key "$scratch/tls/scraper.key"; }
without_certificate_refused() { ! https_scrape "$1" "$2-nocert"; }
# Plain HTTP on the HTTPS port gets no HTTP reply at all.
plain_http_refused() {  # plain_http_refused PORT
    local reply
    reply=$(curl -s --max-time 5 "http://127.0.0.1:$1/metrics" | head -c 200)
    [ -z "$(printf '%s' "$reply" | grep -a 'HTTP/\|teskmod_')" ]
}
# A key every user may read is refused, said on standard error, and nothing listens.
open_key_refused() {  # open_key_refused FOLDER METRICS_PORT
    chmod o+r "$1/tls/server.key"
    "$1/TESKModSvc" -S >"$1/open-key.log" 2>&1 &
    local pid=$! said=0
    for _ in $(seq 300); do
        grep -q "METRICS/Key .*every user may read" "$1/open-key.log" && said=1 && break
        sleep 0.1
    done
    local listening
    listening=$(ss -Htln "sport = :$2" | wc -l)
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    chmod o-r "$1/tls/server.key"
    echo "         said: $(grep -m1 -o 'METRICS/Key .*' "$1/open-key.log"); listening on $2: $listening"
    [ "$said" = 1 ] && [ "$listening" = 0 ]
}

echo "== Prometheus scrapes both"
PROMETHEUS_PORT=9590
cat >"$scratch/prometheus.yml" <<YAML
global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: native
    static_configs: [{targets: ['127.0.0.1:9561']}]
  - job_name: windows
    static_configs: [{targets: ['127.0.0.1:9562']}]
YAML
prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/tsdb" \
    --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$scratch/prometheus.log" 2>&1 &
pids+=($!)
plain_services+=($!)
wait_for_port "$PROMETHEUS_PORT" 60
check "Prometheus: up = 1 (native)" scraped native
check "Prometheus: memory total = register 102 (native)" memory_agrees native 5361
check "Prometheus: up = 1 (Windows build)" scraped windows
check "Prometheus: memory total = register 102 (Windows build)" memory_agrees windows 5362
if [ "$failed" -gt 0 ]; then
    tail -5 "$scratch/prometheus.log" | sed 's/^/         prometheus: /'
fi

# One service runs per computer (per network namespace on Linux, per Wine prefix): the
# plain ones and their Prometheus end before the HTTPS ones start.
for pid in "${plain_services[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

echo "== HTTPS with client certificates"
make_certificates "$scratch/tls"
check "certificates made with the openssl command" test -s "$scratch/tls/scraper.pem"
prepare_https "$scratch/https-native" "$NATIVE/TESKModSvc" "$NATIVE/libTesk4.so" 5363 9563
check "a private key every user may read is refused (native)" open_key_refused "$scratch/https-native" 9563
"$scratch/https-native/TESKModSvc" -S >"$scratch/https-native.log" 2>&1 &
pids+=($!)
prepare_https "$scratch/https-windows" "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" 5364 9564
(cd "$scratch/https-windows" && exec "$WINE_BIN" ./TESKModSvc.exe -S) >"$scratch/https-windows.log" 2>&1 &
pids+=($!)
wait_for_port 9563 30
check "HTTPS scrape with a client certificate, promtool clean (native)" with_certificate 9563 https-native
check "HTTPS scrape without a client certificate refused (native)" without_certificate_refused 9563 https-native
check "plain HTTP on the HTTPS port gets no HTTP reply (native)" plain_http_refused 9563
wait_for_port 9564 120
check "HTTPS scrape with a client certificate, promtool clean (Windows build)" with_certificate 9564 https-windows
check "HTTPS scrape without a client certificate refused (Windows build)" without_certificate_refused 9564 https-windows

echo "== Prometheus scrapes both over HTTPS"
PROMETHEUS_PORT=9591
cat >"$scratch/prometheus-https.yml" <<YAML
global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: https-native
    scheme: https
    tls_config: &scraper
      ca_file: $scratch/tls/ca.pem
      cert_file: $scratch/tls/scraper.pem
      key_file: $scratch/tls/scraper.key
      server_name: 127.0.0.1
    static_configs: [{targets: ['127.0.0.1:9563']}]
  - job_name: https-windows
    scheme: https
    tls_config: *scraper
    static_configs: [{targets: ['127.0.0.1:9564']}]
  - job_name: https-no-certificate
    scheme: https
    tls_config: {ca_file: $scratch/tls/ca.pem, server_name: 127.0.0.1}
    static_configs: [{targets: ['127.0.0.1:9563']}]
YAML
prometheus --config.file="$scratch/prometheus-https.yml" --storage.tsdb.path="$scratch/tsdb-https" \
    --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$scratch/prometheus-https.log" 2>&1 &
pids+=($!)
wait_for_port "$PROMETHEUS_PORT" 60
check "Prometheus over HTTPS with a client certificate: up = 1 (native)" scraped https-native
check "Prometheus over HTTPS with a client certificate: up = 1 (Windows build)" scraped https-windows
check "Prometheus over HTTPS without a client certificate: up = 0" refused https-no-certificate
if [ "$failed" -gt 0 ]; then
    tail -5 "$scratch/prometheus-https.log" | sed 's/^/         prometheus: /'
fi

check_counts
