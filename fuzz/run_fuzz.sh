#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", build/fuzz) and runs each for a bounded
# time, then reports what each one found. Not part of scripts/test.sh's pass/fail.
#   fuzz/run_fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Corpora grow in build/fuzz/corpus/<target>; crash inputs land in build/fuzz/findings.
set -uo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}
TARGETS=(request_processing discovery command_line ini_text perf_data metrics)

bash scripts/setup.sh >/dev/null || exit 1  # clang and its fuzzer runtime
[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null || exit 1
cmake --build build/fuzz --target "${TARGETS[@]/%/_fuzz}" | grep -vE '^\[[0-9]+/[0-9]+\] '
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz: build failed"; exit 1; }
[ "$SECS" -gt 0 ] || exit 0  # build only
mkdir -p build/fuzz/findings
summary=()
found=0
for t in "${TARGETS[@]}"; do
    corpus=build/fuzz/corpus/$t
    mkdir -p "$corpus"
    log=build/fuzz/findings/$t.log
    echo "== $t (${SECS} s)"
    # A lone process: the service's threads and locks are not started by the targets.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build/fuzz/${t}_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t-" "$corpus" \
        >"$log" 2>&1
    rc=$?
    runs=$(grep -aoE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
    cov=$(grep -aoE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
    if [ "$rc" -eq 0 ]; then
        summary+=("$t: ${runs:-?} runs, coverage ${cov:-?} edges, corpus $(ls "$corpus" | wc -l) inputs, nothing found")
    else
        found=$((found + 1))
        artifact=$(grep -aoE "Test unit written to [^ ]+" "$log" | tail -1 | sed 's/.* //')
        summary+=("$t: FOUND a fault (exit $rc) after ${runs:-?} runs: ${artifact:-see $log}")
        grep -aE 'ERROR: |runtime error|SUMMARY' "$log" | head -5
    fi
done
echo
printf '%s\n' "${summary[@]}"
[ "$found" -eq 0 ]
