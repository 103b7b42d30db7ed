#!/usr/bin/env bash
# Builds the native benchmark and measures one status refresh (UpdateSystemStatus) with
# the host's board library, and each of its sources alone. Not part of scripts/test.sh.
# Usage: bench/run_status_bench.sh [refreshes]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh native >/dev/null
build/native/status_bench "$@"
