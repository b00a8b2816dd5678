#!/usr/bin/env bash
# The reliability harnesses, fast tier (run by CI): the fuzz corpora
# replayed, a short libFuzzer run per target, the I/O fault loop, the
# allocation-failure loop, the kill trials and valgrind on the check
# driver. Each harness prints one summary line; the script fails if any
# harness found a violation. Knobs (environment):
#   FUZZ_SECONDS=60    fuzzing time per target (0: no time limit)
#   LEDGER_CHECK_SECONDS=20   fuzzing time of the ledger check (0: as FUZZ_SECONDS)
#   FUZZ_RUNS=0        executions per target (0: no limit)
#   FUZZ_JOBS=2        targets fuzzed at once
#   FAULT_ROWS=300     ledger rows in the I/O fault loop
#   OOM_ROWS=200       ledger rows in the allocation-failure loop
#   KILL_TRIALS=200    kill trials; KILL_ROWS=50000 rows the child imports
#   BUILD_DIR=build    the ordinary build (harnesses, test_native)
#   FUZZ_BUILD_DIR=build-fuzz   the clang libFuzzer build
# New corpus entries and crash inputs go to $FUZZ_BUILD_DIR/fuzz-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

fuzz_seconds=${FUZZ_SECONDS:-60}
ledger_check_seconds=${LEDGER_CHECK_SECONDS:-20}
fuzz_runs=${FUZZ_RUNS:-0}
fuzz_jobs=${FUZZ_JOBS:-2}
fault_rows=${FAULT_ROWS:-300}
oom_rows=${OOM_ROWS:-200}
kill_trials=${KILL_TRIALS:-200}
kill_rows=${KILL_ROWS:-50000}
build=${BUILD_DIR:-build}
fuzz_build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(csv_scanner amounts policy_text import image_load ledger_check)

failed=()
summaries=()
started=$SECONDS

echo "== reliability: building"
cmake -S . -B "$build" -G Ninja -DLEDGROVE_BUILD_TESTS=ON >/dev/null
replayers=()
fuzzers=()
for t in "${targets[@]}"; do replayers+=("fuzz_${t}_replay"); fuzzers+=("fuzz_$t"); done
cmake --build "$build" --target test_native reliability_fault_loop reliability_oom_loop \
  reliability_crash_runner "${replayers[@]}" >/dev/null
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDGROVE_BUILD_FUZZ=ON -DLEDGROVE_BUILD_TESTS=OFF \
  -DLEDGROVE_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" --target "${fuzzers[@]}" >/dev/null

echo "== reliability: corpus replay"
for t in "${targets[@]}"; do
  if line=$("$build/fuzz/fuzz_${t}_replay" "fuzz/corpus/$t" 2>&1 | tail -n 1); then
    summaries+=("replay $t: $line, 0 failures")
  else
    summaries+=("replay $t: FAILED ($line)")
    failed+=("replay $t")
  fi
done

echo "== reliability: fuzzing (${fuzz_seconds}s / ${fuzz_runs} runs per target, $fuzz_jobs at once)"
out="$fuzz_build/fuzz-out"
mkdir -p "$out"
dict_of() {
  case $1 in
    csv_scanner|ledger_check) echo fuzz/dict/csv.dict ;;
    image_load) echo "" ;;
    *) echo "fuzz/dict/$1.dict" ;;
  esac
}
seconds_of() {
  if [ "$1" = ledger_check ] && [ "$ledger_check_seconds" != 0 ] && [ "$fuzz_seconds" != 0 ] &&
     [ "$ledger_check_seconds" -lt "$fuzz_seconds" ]; then
    echo "$ledger_check_seconds"
  else
    echo "$fuzz_seconds"
  fi
}
fuzz_one() {
  local t=$1 dict
  dict=$(dict_of "$t")
  mkdir -p "$out/$t-corpus"
  # No allocation stacks in reports and a smaller quarantine: about a
  # third more executions per second. A use of memory freed long before is
  # likelier to slip through; a crash input run again with default options
  # gives the full report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_context_size=0:quarantine_size_mb=4" \
  "$fuzz_build/fuzz/fuzz_$t" -max_total_time="$(seconds_of "$t")" -runs="$fuzz_runs" -max_len=4096 \
    -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/$t-" \
    ${dict:+-dict=$dict} "$out/$t-corpus" "fuzz/corpus/$t" >"$out/$t.log" 2>&1
}
[ "$fuzz_runs" = 0 ] && fuzz_runs=-1
pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=("$!:$t")
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do sleep 1; done
done
for entry in "${pids[@]}"; do
  pid=${entry%%:*}; t=${entry#*:}
  if wait "$pid"; then crashes=0; else crashes=1; failed+=("fuzz $t"); fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -n 1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$out/$t.log" | tail -n 1)
  runs=${runs:-0}; secs=${secs:-0}
  rate=$(( secs > 0 ? runs / secs : runs ))
  summaries+=("fuzz $t: $runs executions, $rate exec/s, $crashes crashes (log: $out/$t.log)")
  [ "$crashes" = 0 ] || grep -m 5 -E "ERROR|check failed|Test unit written" "$out/$t.log" || true
done

run_harness() {
  local name=$1; shift
  echo "== reliability: $name"
  local log="$out/$name.log"
  if "$@" >"$log" 2>&1; then :; else failed+=("$name"); grep -v summary "$log" | tail -n 20; fi
  summaries+=("$(grep -m 1 'summary:' "$log" || echo "$name: no summary (see $log)")")
}
run_harness fault-vfs "$build/tests/reliability/reliability_fault_loop" "$fault_rows"
run_harness oom "$build/tests/reliability/reliability_oom_loop" "$oom_rows"
run_harness crash "$build/tests/reliability/reliability_crash_runner" "$kill_trials" "$kill_rows"

echo "== reliability: valgrind on the check driver"
vlog="$out/valgrind.log"
if valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
     "$build/test_native" >"$out/test_native.out" 2>"$vlog"; then :; else failed+=("valgrind"); tail -n 30 "$vlog"; fi
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$vlog" | tail -n 1)
definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$vlog" | tail -n 1)
indirect=$(sed -n 's/.*indirectly lost: \([0-9,]*\) bytes.*/\1/p' "$vlog" | tail -n 1)
summaries+=("valgrind test_native: ${errors:-?} errors, ${definite:-0} bytes definitely lost, ${indirect:-0} bytes indirectly lost")

echo "== reliability: summary ($((SECONDS - started)) s)"
printf '%s\n' "${summaries[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "reliability: FAILED: ${failed[*]}"
  exit 1
fi
echo "reliability: all harnesses passed"
