#!/usr/bin/env bash
# Builds the benchmark programs (Release) and prints the side-by-side table:
# the engine's import against SQLite's storage floor and the sqlite3 shell,
# SQL to JSON, database images, peak memory (of the import, and of the
# ledgrove tool on a 3M-row ledger) and the row-cents sum.
#   bash scripts/bench.sh [--rows N] [--rounds N] [--no-sum] [--memory-rows N] [--keep]
#   BUILD_DIR=dir   build directory (default build-bench)
#   TMPDIR=dir      where the scratch ledgers and databases go (default /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEDGROVE_BUILD_TESTS=OFF \
  -DLEDGROVE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target gen_ledger storage_floor engine_runner micro_bench peak_rss ledgrove >/dev/null
exec python3 bench/side_by_side.py --bin-dir "$build/bench" "$@"
