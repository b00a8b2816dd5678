#!/usr/bin/env bash
# Builds the WebAssembly module and runs its tests: in node (test/*.test.mjs)
# and in headless Chromium (test/browser/*.test.mjs). Installs Debian's
# chromium when missing (as root) and the pinned npm packages when their
# lock file changed. The node tests compare with the native library in
# LEDGROVE_NATIVE_BUILD (default build/), which must be built first.
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
bash "$web/build.sh"

bash "$web/../scripts/deps.sh" chromium
cd "$web"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
node --test test/
