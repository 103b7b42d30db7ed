#!/usr/bin/env bash
# Installs what is missing, builds both targets and the sanitizer build, runs every
# test suite and ends with one line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
log_dir="$ROOT/build/test-logs"
mkdir -p "$log_dir"

# Runs one gtest binary (possibly through a launcher) and adds its counts.
run_gtest() {
    local name=$1; shift
    echo "== $name"
    "$@" --gtest_brief=1 </dev/null >"$log_dir/$name.log" 2>&1
    count_gtest "$name" $?
}

# Adds the counts of the suite whose log is NAME.log and whose exit status is rc.
count_gtest() {
    local name=$1 rc=$2
    local log="$log_dir/$name.log"
    local ok bad
    ok=$(grep -aE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -1)
    bad=$(grep -aE '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -1)
    ok=${ok:-0}
    bad=${bad:-0}
    if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
        bad=1  # crashed or failed outside a test
    fi
    grep -aE '^\[  FAILED  \]|Failure|ERROR: |runtime error|WARNING: ThreadSanitizer' "$log" | head -40
    echo "   $ok passed, $bad failed ($log)"
    passed=$((passed + ok))
    failed=$((failed + bad))
}

# The line and the count of one check: passed when status is 0; where names its log.
count_check() {
    local status=$1 where=$2
    if [ "$status" -eq 0 ]; then
        echo "   1 passed, 0 failed ($where)"
        passed=$((passed + 1))
    else
        echo "   0 passed, 1 failed ($where)"
        failed=$((failed + 1))
    fi
}

# Runs a command in a network namespace of its own when the host allows it, so that the
# servers under test (port 5111, the instance lock, the debug-screen socket) meet no
# other process; otherwise directly.
private_network() {
    if unshare -n true 2>/dev/null; then
        unshare -n bash -c 'ip link set lo up && TESK_PRIVATE_NETWORK=1 exec "$@"' _ "$@"
    else
        "$@"
    fi
}

# A hidden start without arguments outside the service manager must write the event-log
# entry "TESKMod error: 1063" / "StartServiceCtrlDispatcher failed." Wine keeps no event
# log to read back: it prints each error entry's texts on its "eventlog" debug channel,
# on the Unix standard error, which only a shell can capture.
hidden_start_check() {
    echo "== $WINE_PRESET-hidden-start (event-log entry of a failed dispatcher start)"
    local folder log="$log_dir/$WINE_PRESET-hidden-start.log"
    folder=$(mktemp -d)
    cp "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" "$folder/"
    WINEDEBUG=err+eventlog timeout 120 bash -c 'source scripts/wine_env.sh; WINEDEBUG=err+eventlog \
        wine_run "$WINE_BUILD/hidden_start.exe" "Z:${1//\//\\}\\TESKModSvc.exe"' _ "$folder" \
        >"$log" 2>&1
    local rc=$?
    wineserver -k 2>/dev/null
    rm -rf "$folder"
    # The entry's type (error), category (0) and identifier (0, the one message of the
    # executable's message table) and its two strings, as Wine's trace of the call shows.
    [ "$rc" -eq 0 ] && grep -q 'L"TESKMod error: 1063"' "$log" &&
        grep -q 'L"StartServiceCtrlDispatcher failed."' "$log" &&
        grep -qE 'ReportEventA \([0-9A-F]+,0x0001,0x0000,0x00000000,[0-9A-F]+,0x0002,' "$log"
    count_check $? "$log: exit $rc"
}

# A service whose TCP port another program holds stops with the event-log entry
# "TESKMod error: 10048" / "cannot listen on TCP port 5111: ...", read as above: here the
# entry comes from the service process that Wine's service manager starts, which writes
# to the standard error of the first Wine process.
service_cannot_listen_check() {
    echo "== $WINE_PRESET-service-cannot-listen (event-log entry of a service whose port is taken)"
    local folder log="$log_dir/$WINE_PRESET-service-cannot-listen.log"
    folder=$(mktemp -d)
    cp "$WINE_BUILD/TESKModSvc.exe" "$WINE_BUILD/Tesk4.dll" "$folder/"
    printf '[SYSTEM]\r\nPort=5111\r\n' >"$folder/TESKMod.ini"
    private_network timeout 300 bash -c 'source scripts/wine_env.sh; export WINEDEBUG=err+eventlog
        python3 -c "import socket, time
s = socket.socket(); s.bind((\"0.0.0.0\", 5111)); s.listen(1); open(\"$1/held\", \"w\"); time.sleep(300)" &
        holder=$!
        for _ in $(seq 100); do [ -e "$1/held" ] && break; sleep 0.1; done
        wine_run "$1/TESKModSvc.exe" -I
        for _ in $(seq 60); do
            "$WINE_BIN" sc query TESKMod | grep -q STOPPED && break
            sleep 1
        done
        "$WINE_BIN" sc query TESKMod; "$WINE_BIN" sc delete TESKMod; wineserver -k; kill $holder' \
        _ "$folder" >"$log" 2>&1
    rm -rf "$folder"
    grep -q 'L"TESKMod error: 10048"' "$log" && grep -q 'L"cannot listen on TCP port 5111: ' "$log" &&
        grep -q 'SERVICE_EXIT_CODE *: *10048' "$log"
    count_check $? "$log"
}

build_step() {
    local preset=$1
    echo "== build $preset"
    if ! bash scripts/build.sh "$preset" >"$log_dir/build-$preset.log" 2>&1; then
        tail -40 "$log_dir/build-$preset.log"
        failed=$((failed + 1))
        return 1
    fi
}

# A third-party master (pymodbus, from Debian) reads the standard device identification
# of the native service.
thirdparty_check() {
    echo "== native-thirdparty (pymodbus reads the device identification)"
    local folder log="$log_dir/native-thirdparty.log"
    folder=$(mktemp -d)
    cp build/native/TESKModSvc build/native/libTesk4.so "$folder/"
    printf '[SYSTEM]\r\nPort=5333\r\nDeviceIdentification=1\r\nLocation=Hall 7\r\n' >"$folder/TESKMod.ini"
    private_network bash -c '"$1/TESKModSvc" -S >/dev/null 2>&1 & server=$!
        for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/5333) 2>/dev/null && break; sleep 0.1; done
        timeout 60 /usr/bin/python3 tests/thirdparty/device_identification.py 5333; rc=$?
        kill "$server"; exit $rc' _ "$folder" >"$log" 2>&1
    local rc=$?
    rm -rf "$folder"
    [ "$rc" -eq 0 ] || grep -a FAIL "$log" | head
    count_check "$rc" "$log"
}

if build_step native; then
    run_gtest native-unit build/native/unit_tests
    thirdparty_check
    # Tests of production timings (the idle time-out takes about a minute, making room
    # ten seconds) run beside the other suites.
    private_network build/native/integration_tests --gtest_filter='RealTiming*' \
        --gtest_brief=1 </dev/null >"$log_dir/native-idle-run.log" 2>&1 &
    idle_pid=$!
    run_gtest native-integration private_network build/native/integration_tests \
        --gtest_filter='-RealTiming*'
fi

if build_step asan; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_gtest asan-unit build/asan/unit_tests
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_gtest asan-integration private_network build/asan/integration_tests \
        --gtest_filter='-RealTiming*'
fi

# ThreadSanitizer on the unit tests (the threaded ones: sessions and watchdogs, sampler,
# register image and its lock) and on the integration tests against a TSan-built server. Some
# kernels place mappings where TSan cannot work; setarch -R keeps them where it can.
tsan_launch=()
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan_launch=(setarch "$(uname -m)" -R); fi
# Counts server-side reports: the servers' own output is thrown away with their folders.
tsan_server_reports() {
    local reports
    reports=$(grep -l 'WARNING: ThreadSanitizer' "$log_dir"/tsan-server.* 2>/dev/null | wc -l)
    echo "== tsan-server-reports"
    if [ "$reports" -gt 0 ]; then
        grep -h -A12 'WARNING: ThreadSanitizer' "$log_dir"/tsan-server.* | head -40
        echo "   0 passed, 1 failed ($reports report files $log_dir/tsan-server.*)"
        failed=$((failed + 1))
    else
        echo "   1 passed, 0 failed (no reports from the servers)"
        passed=$((passed + 1))
    fi
}
if build_step tsan; then
    TSAN_OPTIONS="halt_on_error=0 suppressions=$ROOT/tests/tsan-suppressions.txt" \
        run_gtest tsan-unit "${tsan_launch[@]}" build/tsan/unit_tests
    rm -f "$log_dir"/tsan-server.*
    TSAN_OPTIONS="halt_on_error=0 log_path=$log_dir/tsan-server suppressions=$ROOT/tests/tsan-suppressions.txt" \
        run_gtest tsan-integration private_network "${tsan_launch[@]}" \
        build/tsan/integration_tests --gtest_filter='-RealTiming*'
    tsan_server_reports
fi

# Runs a check script that ends with its own "N passed, N failed" line and adds its
# counts (a script that ends before its count is one failure); lines of its log that
# match details are shown.
counted_check() {
    local title=$1 name=$2 details=$3
    shift 3
    echo "== $title"
    local log="$log_dir/$name.log" counts ok bad
    "$@" </dev/null >"$log" 2>&1
    local rc=$?
    counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
    ok=$(grep -oE '^[0-9]+' <<<"$counts")
    bad=$(grep -oE '[0-9]+ failed' <<<"$counts" | grep -oE '[0-9]+')
    ok=${ok:-0}
    bad=${bad:-0}
    if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
        bad=1  # ended before its count
    fi
    grep -E "$details" "$log" | head -80
    echo "   $ok passed, $bad failed ($log)"
    passed=$((passed + ok))
    failed=$((failed + bad))
}

# Every fuzz target builds and runs a few seconds from its seeds without a finding, one
# check each (fuzz/run_fuzz.sh; the long runs are made with it by hand).
counted_check "fuzz targets (3 s each)" fuzz '^fuzz: |FOUND|ERROR: |runtime error' \
    bash fuzz/run_fuzz.sh --check 3

# The 32-bit programs import nothing that Windows XP SP3 lacks
# (tests/win32_imports/check_imports.sh: one check per program).
imports_check() {
    counted_check "win32-imports (against the oldest supported Windows)" win32-imports \
        '^   FAIL |^         ' bash tests/win32_imports/check_imports.sh build/win32
}

# The metrics endpoint: promtool on the served page, and a real Prometheus server
# scraping the native service and the Windows build under Wine
# (tests/metrics/check_metrics.sh), in the private network.
metrics_check() {
    wineserver -k 2>/dev/null
    counted_check "metrics (promtool, Prometheus scrapes native and Windows builds)" metrics \
        '^   FAIL |^         ' private_network bash tests/metrics/check_metrics.sh build/native
}

# Modbus over TLS against pymodbus and openssl s_client, on the native build and the
# Windows build under Wine (tests/tls/check_tls.sh), in the private network.
tls_check() {
    wineserver -k 2>/dev/null
    counted_check "tls (pymodbus and s_client masters, refusals, rotation; native and Windows builds)" tls \
        '^   FAIL |^         ' private_network bash tests/tls/check_tls.sh build/native
}

# tesk_status over TLS against the native service and, under Wine, the Windows build:
# served, refused for another CA, a wrong address, a role without the right
# (tests/tls/check_status_tls.sh), in the private network.
status_tls_check() {
    wineserver -k 2>/dev/null
    counted_check "tesk_status over TLS (native and Windows builds)" status-tls \
        '^   (FAIL|skip) |^         ' private_network bash tests/tls/check_status_tls.sh build/native
}

# The extended figures of both builds against what the system says: the root volume and
# Wine's C: against stat -f, the uptime against /proc/uptime, nothing without the switch
# (tests/figures/check_extended_figures.sh), in the private network.
extended_figures_check() {
    wineserver -k 2>/dev/null
    counted_check "extended figures (native and Windows builds against stat -f)" extended-figures \
        '^   FAIL |^         ' private_network bash tests/figures/check_extended_figures.sh build/native
}

# Wine's own server can stop on an assertion of its own (seen once, in its socket poll
# completion), and the suite's process then waits for ever. A suite under Wine runs with
# a time limit and is watched for that line: when it shows, the suite is stopped, the
# output kept beside its log, and the suite runs once more, which is said. Any other
# failure counts as it is.
WINE_SERVER_STOPPED='^wineserver[0-9]*: .*Assertion .* failed'
run_wine_attempt() {  # log limit command...
    local log=$1 limit=$2; shift 2
    timeout -k 10 "$limit" bash -c '"$@"' _ "$@" --gtest_brief=1 </dev/null >"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if grep -aqE "$WINE_SERVER_STOPPED" "$log"; then
            kill -TERM "$pid" 2>/dev/null
            break
        fi
        sleep 2
    done
    wait "$pid"
}
run_wine_gtest() {  # name limit command...
    local name=$1 limit=$2; shift 2
    local log="$log_dir/$name.log"
    echo "== $name"
    run_wine_attempt "$log" "$limit" "$@"
    local rc=$?
    if grep -aqE "$WINE_SERVER_STOPPED" "$log"; then
        echo "   Wine's server stopped on an assertion of its own: $(grep -aE "$WINE_SERVER_STOPPED" "$log" | head -1)"
        echo "   (output in $log_dir/$name.wine-stopped.log); the suite runs once more"
        mv "$log" "$log_dir/$name.wine-stopped.log"
        wineserver -k 2>/dev/null
        wine_end_prefix_processes
        run_wine_attempt "$log" "$limit" "$@"
        rc=$?
    fi
    count_gtest "$name" "$rc"
}

# The 32-bit product is always built; the Windows tests run on the build that this
# host's Wine can execute (see scripts/wine_env.sh).
source scripts/wine_env.sh
export -f wine_run private_network  # for the suites' time limit (run_wine_attempt)
export WINE_BIN WINE_BUILD
if build_step win32; then
    imports_check
    if [ "$WINE_PRESET" = win32 ] || build_step "$WINE_PRESET"; then
        wine_ready
        run_wine_gtest "$WINE_PRESET-unit" 1800 wine_run "$WINE_BUILD/unit_tests.exe"
        # The service tests start Wine's service manager: it must run inside the private
        # network with the tests, so no wineserver of the unit tests may linger, and none of
        # it (service entry, wineserver) is left behind afterwards.
        wineserver -k 2>/dev/null
        run_wine_gtest "$WINE_PRESET-integration" 1800 private_network bash -c \
            'source scripts/wine_env.sh && wine_run "$WINE_BUILD/integration_tests.exe" "$@";
             rc=$?; "$WINE_BIN" sc delete TESKMod >/dev/null 2>&1; wineserver -k 2>/dev/null; exit $rc' _
        hidden_start_check
        service_cannot_listen_check
        metrics_check
        tls_check
        status_tls_check
        extended_figures_check
    fi
fi

# The Debian package and the Windows zip (scripts/package.sh): contents, lintian, the
# service started from an unpacked and from an installed package, dpkg -i/-r/-P as root.
package_check() {
    # Failures with their details, skips, and lintian's warnings.
    counted_check "packages" packages '^   (FAIL|skip) |^         ' \
        bash tests/packaging/check_packages.sh
}
package_check

# The Windows installer that package_check built (tests/packaging/check_msi.sh): its
# tables, and under Wine, in a prefix and a private network of its own, a silent
# installation with properties, an upgrade from an older build, a repair and the removal.
msi_check() {
    counted_check "windows installer (msiinfo; msiexec under Wine)" msi '^   (FAIL|skip) |^         ' \
        private_network bash tests/packaging/check_msi.sh
}
msi_check

if [ -n "${idle_pid:-}" ]; then
    echo "== native-idle (real 50 s idle time-out)"
    wait "$idle_pid"
    idle_rc=$?
    replay_idle() { cat "$log_dir/native-idle-run.log"; return "$idle_rc"; }
    run_gtest native-idle replay_idle
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
