#!/usr/bin/env bash
# Prints the ninja file that compiles SQLite's amalgamation, the library's
# sources (csv/, engine/, capi/ as they are) and the platform code of web/native/
# with em++, and links the module into web/dist/. Called by web/build.sh.
#   ninja_gen.sh ROOT CACHE DIST
set -euo pipefail
root=$1 cache=$2 dist=$3

# SQLite configured as the reference build.
sqlite_defs="-DSQLITE_THREADSAFE=0 -DSQLITE_DQS=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_PAGE_SIZE=4096"
includes="-I$cache/include -I$root/csv/include -I$root/capi/include -I$root -I$cache/sqlite/bld"

werror=
[ "${LEDGROVE_WERROR:-OFF}" = ON ] && werror=-Werror

# Every C entry point the library declares, plus the platform's own.
exports=$(cat "$root"/capi/include/ledgrove/*.h "$root"/web/native/*.h \
  | grep -oE '\b(audit|ledgrove_web)_[a-z0-9_]+ *\(' | tr -d ' (' | sort -u \
  | sed 's/^/"_/; s/$/"/' | paste -sd, -)
exports="$exports,\"_malloc\",\"_free\""

# C++ exceptions are WebAssembly's own (-fwasm-exceptions; Debian's
# emscripten ships libc++ built for them): with its JavaScript-based default
# every call that may throw inside a try or cleanup region would go through
# a JavaScript trampoline. -msimd128 -msse2 give the CSV scanner its SSE2
# path (emscripten maps the intrinsics to WebAssembly SIMD) and let the
# compiler vectorise; -mbulk-memory makes memcpy and memset single
# instructions. Node 20 and current browsers run all three.
cat <<EOF
ninja_required_version = 1.10
cxxflags = -std=c++20 -O2 -fwasm-exceptions -msimd128 -msse2 -mbulk-memory -Wall -Wextra $werror -DLEDGROVE_BUILDING_LIBRARY $includes -include $root/web/native/compat/charconv_double.h
cflags = -std=c11 -O2 -fwasm-exceptions -msimd128 -msse2 -mbulk-memory -Wall -Wextra $werror $sqlite_defs $includes
sqliteflags = -O2 -msimd128 -mbulk-memory $sqlite_defs -Wno-everything

rule cxx
  command = em++ \$cxxflags -MMD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
  description = em++ \$in
rule cc
  command = emcc \$cflags -MMD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
  description = emcc \$in
rule sqlite
  command = emcc \$sqliteflags -c \$in -o \$out
  description = emcc sqlite3.c
rule link
  command = em++ -O2 -fwasm-exceptions -msimd128 -msse2 -mbulk-memory -sWASM_BIGINT=1 -sMODULARIZE=1 -sEXPORT_NAME=createLedgroveCore \
    -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -lidbfs.js -sENVIRONMENT=web,worker,node \
    -sEXPORTED_FUNCTIONS='[$exports]' \
    -sEXPORTED_RUNTIME_METHODS='["FS","IDBFS","UTF8ToString","stringToUTF8","lengthBytesUTF8"]' \
    \$in -o \$out && sh $root/web/wrap_core.sh \$out
  description = link \$out

build sqlite3.o: sqlite $cache/sqlite/bld/sqlite3.c
EOF

objs="sqlite3.o"
for src in "$root"/csv/*.cpp "$root"/engine/*.cpp "$root"/capi/*.cpp; do
  case $src in *_test.cpp) continue ;; esac
  rel=${src#"$root"/}
  obj=obj/${rel%.cpp}.o
  echo "build $obj: cxx $src"
  objs="$objs $obj"
done
for src in "$root"/web/native/*.c; do
  rel=${src#"$root"/}
  obj=obj/${rel%.c}.o
  echo "build $obj: cc $src"
  objs="$objs $obj"
done
echo "build $dist/ledgrove-core.cjs: link $objs"
echo "default $dist/ledgrove-core.cjs"
