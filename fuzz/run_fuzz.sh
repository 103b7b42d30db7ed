#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", build/fuzz) and runs each in turn, then
# reports what each one found, with a table of figures for docs/fuzzing.md.
#   fuzz/run_fuzz.sh [SECONDS] [TARGET...]        each for SECONDS (default 60; 0: build only)
#   fuzz/run_fuzz.sh --runs N [TARGET...]         each until N inputs have been run
#   fuzz/run_fuzz.sh --check SECONDS [TARGET...]  each briefly from its seeds alone, in a
#                                                 scratch corpus; ends with "N passed, N failed"
# Corpora grow in build/fuzz/corpus/<target>, starting from fuzz/seeds/<target> where
# there is one (read, never written); crash inputs land in build/fuzz/findings. A target's
# own libFuzzer flags, where it has any, are the line in fuzz/<target>.options.
set -uo pipefail
cd "$(dirname "$0")/.."
# Every target named <name>_fuzz in fuzz/CMakeLists.txt, built from <name>_fuzz.cpp.
TARGETS=(request_processing request_framer discovery discovery_gatherer command_line ini_text perf_data
         access_list settings_values metrics role_certificate role_settings volume_figures)

mode=time
limit=60
case "${1:-}" in
--runs) mode=runs; limit=${2:?--runs needs a count}; shift 2 ;;
--check) mode=check; limit=${2:?--check needs seconds}; shift 2 ;;
[0-9]*) limit=$1; shift ;;
esac
if [ $# -eq 0 ]; then
    # Both lists name every target: one that the build has and this script would skip
    # (or the reverse) is a mistake of a merge, not a choice.
    built=$(sed -n 's/^foreach(target \(.*\))$/\1/p' fuzz/CMakeLists.txt | tr ' ' '\n' | sort)
    listed=$(printf '%s\n' "${TARGETS[@]}" | sort)
    if [ "$built" != "$listed" ]; then
        echo "fuzz: TARGETS here and the list in fuzz/CMakeLists.txt differ:"
        diff <(echo "$listed") <(echo "$built") | grep -E '^[<>]'
        [ "$mode" != check ] || echo "0 passed, 1 failed"
        exit 1
    fi
else
    TARGETS=("$@")
fi

# One line of counts for the test script, however the run ends.
passed=0
failed=0
counts() { [ "$mode" != check ] || echo "$passed passed, $failed failed"; }
give_up() { echo "fuzz: $1"; failed=$((failed + 1)); counts; exit 1; }

bash scripts/setup.sh >/dev/null || give_up "setup failed"  # clang and its fuzzer runtime
[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null || give_up "configure failed"
cmake --build build/fuzz --target "${TARGETS[@]/%/_fuzz}" | grep -vE '^\[[0-9]+/[0-9]+\] |^ninja: no work to do'
[ "${PIPESTATUS[0]}" -eq 0 ] || give_up "build failed"
[ "$mode" != time ] || [ "$limit" -gt 0 ] || exit 0  # build only

findings=build/fuzz/findings
mkdir -p "$findings"
scratch=""
if [ "$mode" = check ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
fi
summary=()
table=("| target | executions | seconds | corpus inputs |" "|---|---|---|---|")
for t in "${TARGETS[@]}"; do
    if [ "$mode" = check ]; then corpus=$scratch/$t; else corpus=build/fuzz/corpus/$t; fi
    mkdir -p "$corpus"
    dirs=("$corpus")
    [ -d "fuzz/seeds/$t" ] && dirs+=("fuzz/seeds/$t")
    case $mode in
    runs) bound=(-runs="$limit") ;;
    *) bound=(-max_total_time="$limit") ;;
    esac
    # Flags of the target's own, such as a shorter input bound, in fuzz/<target>.options.
    opts=()
    [ -f "fuzz/$t.options" ] && read -ra opts <"fuzz/$t.options"
    log=$findings/$t.log
    echo "== $t (${bound[0]#-})"
    start=$(date +%s)
    # A lone process: the service's threads and locks are not started by the targets.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build/fuzz/${t}_fuzz" "${bound[@]}" -timeout=10 -rss_limit_mb=1024 "${opts[@]}" \
        -print_final_stats=1 -artifact_prefix="$findings/$t-" "${dirs[@]}" \
        >"$log" 2>&1
    rc=$?
    secs=$(($(date +%s) - start))
    runs=$(grep -aoE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
    cov=$(grep -aoE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
    inputs=$(find "${dirs[@]}" -type f | wc -l)
    if [ "$rc" -eq 0 ] && [ -n "$runs" ]; then
        passed=$((passed + 1))
        summary+=("$t: ${runs} runs in ${secs} s, coverage ${cov:-?} edges, corpus ${inputs} inputs, nothing found")
        table+=("| $t | $runs | $secs | $inputs |")
    else
        failed=$((failed + 1))
        artifact=$(grep -aoE "Test unit written to [^ ]+" "$log" | tail -1 | sed 's/.* //')
        summary+=("$t: FOUND a fault (exit $rc) after ${runs:-?} runs: ${artifact:-see $log}")
        grep -aE 'ERROR: |runtime error|SUMMARY' "$log" | head -5
    fi
done
echo
printf '%s\n' "${summary[@]}"
if [ "$mode" != check ]; then
    echo
    printf '%s\n' "${table[@]}"
fi
counts
[ "$failed" -eq 0 ]
