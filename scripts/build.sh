#!/usr/bin/env bash
# Configures (once) and builds one or more presets: native, win32, asan, tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native win32)
for preset in "${presets[@]}"; do
    if [ ! -f "build/$preset/build.ninja" ]; then
        cmake --preset "$preset" >/dev/null
    fi
    cmake --build "build/$preset" -- -k 0 | grep -vE '^\[[0-9]+/[0-9]+\] ' || true
    test "${PIPESTATUS[0]}" -eq 0
done
