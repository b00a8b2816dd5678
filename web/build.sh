#!/usr/bin/env bash
# Builds the WebAssembly module (web/dist/) from the library's sources and
# SQLite's source as Debian ships it, on a fresh Debian machine.
#
#   bash web/build.sh            build (fast when nothing changed)
#   WASM_BUILD_DIR=dir           cache of fetched sources and objects (default build-wasm)
#
# Installs emscripten, tcl and dpkg-dev when missing (as root). SQLite comes
# from Debian's source package of the version the native build links, fetched
# through an apt configuration of our own under the cache folder: the
# system's apt set-up is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${WASM_BUILD_DIR:-$root/build-wasm}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
dist=$root/web/dist

# The upstream release and the checksum of its tarball as Debian ships it
# (identical in every Debian revision of the same release).
sqlite_release=3.40.1
sqlite_orig_sha256=aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655

# The Debian version of the SQLite the native build links, e.g. 3.40.1-2+deb12u2.
native_sqlite_version() {
  local v
  v=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
  case $v in
    "$sqlite_release"-*) echo "$v" ;;
    *) echo "web/build.sh: the native build links SQLite $v, this script pins $sqlite_release" >&2
       exit 1 ;;
  esac
}

# Fetches and unpacks SQLite's Debian source package into $cache/sqlite/src.
fetch_sqlite() {
  local version=$1 s=$cache/sqlite
  [ -f "$s/src/.version" ] && [ "$(cat "$s/src/.version")" = "$version" ] && return 0
  rm -rf "$s"
  mkdir -p "$s/parts" "$s/lists/partial" "$s/cache/archives/partial" "$s/state"
  # The machine's own Debian mirrors, as source entries.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$s/parts/src.sources"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$s/parts/src.list"
  fi
  local apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$s/parts"
                  -o "Dir::State::Lists=$s/lists" -o "Dir::Cache=$s/cache"
                  -o "Dir::State::status=/dev/null" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update
  (cd "$s" && apt-get "${apt_opts[@]}" -qq source --download-only "sqlite3=$version")
  local orig=$s/sqlite3_${sqlite_release}.orig.tar.xz
  [ -f "$orig" ] || orig=$(ls "$s"/sqlite3_"${sqlite_release}".orig.tar.* | head -1)
  local got
  got=$(sha256sum "$orig" | cut -d' ' -f1)
  if [ "$got" != "$sqlite_orig_sha256" ]; then
    echo "web/build.sh: checksum mismatch for $(basename "$orig"): $got" >&2
    exit 1
  fi
  (cd "$s" && dpkg-source --no-check -x "sqlite3_${version#*:}.dsc" src >/dev/null)
  echo "$version" > "$s/src/.version"
}

# Generates sqlite3.c and sqlite3.h in $cache/sqlite/bld.
build_amalgamation() {
  local s=$cache/sqlite
  [ -f "$s/bld/sqlite3.c" ] && [ "$s/bld/sqlite3.c" -nt "$s/src/.version" ] && return 0
  rm -rf "$s/bld" && mkdir -p "$s/bld"
  (cd "$s/bld" && ../src/configure >/dev/null && make -s sqlite3.c >/dev/null)
}

# <ledgrove/version.h> as CMake writes it, from the project's version.
write_version_header() {
  local v major minor patch out=$cache/include/ledgrove/version.h
  v=$(sed -n 's/^project(ledgrove VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  IFS=. read -r major minor patch <<< "$v"
  mkdir -p "$(dirname "$out")"
  sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
      -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$v/" \
      "$root/cmake/version.h.in" > "$out.new"
  cmp -s "$out.new" "$out" && rm "$out.new" || mv "$out.new" "$out"
}

bash "$root/scripts/deps.sh" emscripten tcl dpkg-dev ninja-build
version=$(native_sqlite_version)
fetch_sqlite "$version"
build_amalgamation
write_version_header
# emcc's optimiser runs node scripts that need Debian's acorn.
export NODE_PATH=/usr/share/nodejs
bash "$root/web/ninja_gen.sh" "$root" "$cache" "$dist" > "$cache/build.ninja.new"
cmp -s "$cache/build.ninja.new" "$cache/build.ninja" || mv "$cache/build.ninja.new" "$cache/build.ninja"
ninja -C "$cache" ${NINJA_FLAGS:-}
