#!/usr/bin/env bash
# The reliability harnesses, long tier: ten million executions per fuzz
# target (two targets at a time), the fault and allocation-failure loops
# over larger ledgers and 1,000 kill trials. Hours on two cores; any knob
# of scripts/reliability-fast.sh can still be set, e.g.
#   FUZZ_RUNS=100000000 bash scripts/reliability-long.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_SECONDS=${FUZZ_SECONDS:-0}
export FUZZ_RUNS=${FUZZ_RUNS:-10000000}
export FAULT_ROWS=${FAULT_ROWS:-2000}
export OOM_ROWS=${OOM_ROWS:-1000}
export KILL_TRIALS=${KILL_TRIALS:-1000}
export KILL_ROWS=${KILL_ROWS:-100000}
exec bash scripts/reliability-fast.sh
