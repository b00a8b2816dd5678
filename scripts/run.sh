#!/usr/bin/env bash
# Builds the check driver and runs it on the fixtures from the repository
# root; its JSON report goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEDGROVE_BUILD_TESTS=OFF -DLEDGROVE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target test_native >/dev/null
exec "$build/test_native" "$@"
