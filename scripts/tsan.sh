#!/usr/bin/env bash
# Builds the library and the threads test with ThreadSanitizer (clang, in
# build-tsan/) and runs that test: handles on several threads at once.
# Only the test's own target is built, so this takes a minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDGROVE_WERROR="${LEDGROVE_WERROR:-OFF}" \
  -DLEDGROVE_SANITIZE_THREAD=ON -DLEDGROVE_BUILD_TESTS=ON -DLEDGROVE_BUILD_BENCH=OFF
cmake --build "$build" --target audit_threads_test
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir "$build" --output-on-failure -R '^audit_threads_test$'
