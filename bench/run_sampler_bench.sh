#!/usr/bin/env bash
# Builds the native benchmark and measures the sampler: the cost of one sample and the
# processor time of the running thread. Not part of scripts/test.sh.
# Usage: bench/run_sampler_bench.sh [samples] [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh native >/dev/null
build/native/sampler_bench "$@"
