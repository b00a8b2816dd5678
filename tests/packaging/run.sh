#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and uses it the way outside
# projects do: a C99 program through pkg-config against the shared library,
# a C++ project through find_package with both the engine class and the C
# interface. The engine's exported image is also opened by the sqlite3
# shell, which must find it intact. Then a library-only build, configured
# as the README says (no tests, benchmarks, fuzzing or CLI) with neither
# GoogleTest nor Google Benchmark allowed and an absolute library
# directory, is installed and used through its pkg-config file with an
# rpath, as the README's C snippet does.
#
# Usage: run.sh <build dir> <scratch dir>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <scratch dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
prefix=$scratch/prefix

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
cc=$(cache_value CMAKE_C_COMPILER)
cxx=$(cache_value CMAKE_CXX_COMPILER)

step() { echo "--- $*"; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for header in csv.h audit.h export.h version.h audit_engine.h audit_error.h; do
  [ -f "$prefix/include/ledgrove/$header" ] || { echo "missing include/ledgrove/$header" >&2; exit 1; }
done
# The library's internals stay inside it.
for header in sqlite_db.h policy_keys.h row_reader.h; do
  [ ! -e "$prefix/include/ledgrove/$header" ] || { echo "internal $header installed" >&2; exit 1; }
done
pc=$(find "$prefix" -name ledgrove.pc -path '*/pkgconfig/*')
[ -n "$pc" ] || { echo "no ledgrove.pc installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
[ -f "$libdir/libledgrove.so" ] || { echo "no libledgrove.so in $libdir" >&2; exit 1; }

step "C99 consumer through pkg-config"
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs ledgrove)
echo "pkg-config: $flags"
# shellcheck disable=SC2086  # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -Wstrict-prototypes \
  "$here/c_consumer.c" $flags -o "$scratch/c_consumer"
if ! readelf -d "$scratch/c_consumer" | grep -q 'NEEDED.*libledgrove\.so'; then
  echo "c_consumer is not linked against libledgrove.so" >&2
  exit 1
fi
LD_LIBRARY_PATH=$libdir "$scratch/c_consumer"

step "C++ and C consumers through find_package"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$here/cxx_consumer" -B "$scratch/cxx" "${generator[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/cxx" >/dev/null
image=$scratch/engine_export.db
"$scratch/cxx/engine_consumer" "$image"

step "engine image in the sqlite3 shell"
check=$(sqlite3 -batch -bail "$image" "PRAGMA integrity_check;")
[ "$check" = ok ] || { echo "integrity_check: $check" >&2; exit 1; }
rows=$(sqlite3 -batch -bail "$image" "SELECT COUNT(*) || ' ' || SUM(amount_cents) FROM expenses;")
[ "$rows" = "3 523000" ] || { echo "expenses in the shell: $rows" >&2; exit 1; }
echo "integrity_check: ok, expenses: $rows"

# The C interface of the installed shared library reads the engine's image.
LD_LIBRARY_PATH=$libdir "$scratch/cxx/capi_consumer" "$image"
LD_LIBRARY_PATH=$libdir "$scratch/cxx/c_consumer"

step "library-only build with an absolute library directory"
source_dir=$(cd "$here/../.." && pwd)
lib_prefix=$scratch/lib-prefix
lib_libdir=$scratch/elsewhere/lib64
cmake -S "$source_dir" -B "$scratch/lib-build" "${generator[@]}" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DLEDGROVE_BUILD_TESTS=OFF -DLEDGROVE_BUILD_BENCH=OFF -DLEDGROVE_BUILD_FUZZ=OFF \
  -DLEDGROVE_BUILD_CLI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_INSTALL_PREFIX="$lib_prefix" -DCMAKE_INSTALL_LIBDIR="$lib_libdir" --no-warn-unused-cli >/dev/null
cmake --build "$scratch/lib-build" >/dev/null
cmake --install "$scratch/lib-build" >/dev/null
[ -f "$lib_libdir/libledgrove.so" ] || { echo "no libledgrove.so in $lib_libdir" >&2; exit 1; }
[ ! -e "$lib_prefix/bin/ledgrove" ] || { echo "the CLI was installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$lib_libdir/pkgconfig
pc_include=$(pkg-config --variable=includedir ledgrove)
[ "$(cd "$pc_include" && pwd)" = "$lib_prefix/include" ] ||
  { echo "ledgrove.pc: includedir $pc_include, want $lib_prefix/include" >&2; exit 1; }
# The README's command: the rpath lets the program find the library
# without LD_LIBRARY_PATH.
# shellcheck disable=SC2046  # the flags are words
"$cc" -std=c99 "$here/c_consumer.c" $(pkg-config --cflags --libs ledgrove) \
  -Wl,-rpath,"$(pkg-config --variable=libdir ledgrove)" -o "$scratch/c_consumer_rpath"
env -u LD_LIBRARY_PATH "$scratch/c_consumer_rpath"
echo "packaging: ok"
