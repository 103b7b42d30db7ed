#!/usr/bin/env bash
# Builds the native service if needed and serves in the foreground (TESKModSvc -S).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh native
exec build/native/TESKModSvc -S "$@"
