#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (or those named
# as arguments), when they are missing and we are root. Safe to re-run; does nothing when all are there.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsqlite3-dev sqlite3 libgtest-dev
          libbenchmark-dev clang libclang-rt-14-dev valgrind python3)
# Other scripts name the packages they need instead: deps.sh PACKAGE...
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
