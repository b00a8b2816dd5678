#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   LEDGROVE_WERROR=ON    treat warnings as errors
#   LEDGROVE_SANITIZE=ON  build and test under ASan + UBSan (with clang)
#   BUILD_DIR=dir         build directory (default build, or build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

werror=${LEDGROVE_WERROR:-OFF}
sanitize=${LEDGROVE_SANITIZE:-OFF}
extra=()
if [ "$sanitize" = ON ]; then
  build=${BUILD_DIR:-build-asan}
  extra+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug)
else
  build=${BUILD_DIR:-build}
fi
cmake -S . -B "$build" -G Ninja -DLEDGROVE_WERROR="$werror" -DLEDGROVE_SANITIZE="$sanitize" \
  -DLEDGROVE_BUILD_TESTS=ON "${extra[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The WebAssembly module and its node and browser tests, in the plain run
# only: the module is not built with the sanitizers.
if [ "$sanitize" != ON ]; then
  LEDGROVE_NATIVE_BUILD="$PWD/$build" bash web/test.sh
fi
