#!/usr/bin/env bash
# Configures (once) and builds one or more presets: native, win32, asan, tsan.
# Configuring win32 or win64 also builds OpenSSL for that target once per machine
# (scripts/openssl_windows.sh, from cmake/openssl.cmake).
# Builds every target it can (-k 0) and fails if any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native win32)
for preset in "${presets[@]}"; do
    if [ ! -f "build/$preset/build.ninja" ]; then
        cmake --preset "$preset" >/dev/null
    fi
    log=$(mktemp)
    rc=0
    cmake --build "build/$preset" -- -k 0 >"$log" 2>&1 || rc=$?
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" || true  # the compiler's messages, not progress
    rm -f "$log"
    if [ "$rc" -ne 0 ]; then
        echo "build of $preset failed" >&2
        exit "$rc"
    fi
done
