#!/bin/sh
# Gives the linked module (a CommonJS script, loaded as is in node) an ES
# module twin for browsers, whose module workers cannot run importScripts.
#   wrap_core.sh DIST/ledgrove-core.cjs
set -eu
core=$1
{ cat "$core"; printf '\nexport default createLedgroveCore;\n'; } > "${core%.cjs}.mjs"
