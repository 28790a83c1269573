#!/usr/bin/env bash
# The compiler module shipped exports, beside its entries, the routines that
# host procedures call by name: the headers-only load of prototype packages
# and its release, and the two listings of a package's functions.
set -uo pipefail
lib="${QK_MODULE_DIR:-$(dirname "$1")/../lib}/libmorvane.so"
fails=0
syms=$(nm -D --defined-only "$lib" 2>&1) || { echo "FAIL: nm $lib: $syms"; exit 1; }
for s in mcn_main cmpproto_loadheaders cmpproto_freeheaders cmplib_listfuncs cmpproto_listfuncs; do
  grep -qE " T $s\$" <<<"$syms" || { echo "FAIL: $lib does not export $s"; fails=$((fails + 1)); }
done
exit $((fails > 0))
