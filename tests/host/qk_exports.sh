#!/usr/bin/env bash
# qk_exports.sh MODULE_DIR - what the deliverables export by name: each
# routine a client calls by name is in the dynamic symbol table of its
# deliverable, and the kernel client kit is in every deliverable that
# carries it.  Every deliverable binds its own symbols (-Bsymbolic): a copy
# of the kit that another deliverable exports never takes the place of its
# own, even when that other one was loaded for all to see.
set -uo pipefail
dir=$1
fails=0
kit="Exported_QKHandle qklGetLocale qklMessageToBuf qklMessageToJnl qklStatusToBuf qklStatusToJnl"
declare -A exports=(
  [libquelix.so]="$kit qklSetLogLoc qkextent qkextver cmpchlp cmpxml_xpsstr cmp_prncmtst cmpobj_isPyfunc hashobj_copy hashiter_copy"
  [liblorrim.so]="$kit qkextent qkextver"
  [libnessack.so]="$kit qkextent qkextver"
  [libmorvane.so]="mcn_main qkvercn1 qktask_opts qktask_optsinit qkopt_startup cmplib_physpaths"
)
for lib in "${!exports[@]}"; do
  path=$dir/$lib
  if [ ! -f "$path" ]; then
    echo "FAIL: $path is not built"
    fails=$((fails + 1))
    continue
  fi
  defined=$(nm -D --defined-only "$path" | awk '{print $NF}')
  for sym in ${exports[$lib]}; do
    grep -qxF "$sym" <<<"$defined" || { echo "FAIL: $lib does not export $sym"; fails=$((fails + 1)); }
  done
  readelf -d "$path" | grep -q 'SYMBOLIC' || { echo "FAIL: $lib is not linked to bind its own symbols"; fails=$((fails + 1)); }
done

# The library loaded for all to see, a message table beside it: each binds
# the kernel handle its own entry sets.  In a sanitizer build the library
# needs its sanitizers' runtimes loaded ahead of everything else in the
# process (python's own libraries included): the ones it links go into
# LD_PRELOAD, and python's own allocations are left out of the leak check.
runtimes=$(ldd "$dir/libquelix.so" | awk '$1 ~ /^lib(asan|ubsan|tsan|clang_rt\.)/ {print $3}' | tr '\n' ':')
LD_PRELOAD=${runtimes%:} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  python3 - "$dir" <<'PY' || fails=$((fails + 1))
import ctypes, os, sys
d = sys.argv[1]
quelix = ctypes.CDLL(os.path.join(d, "libquelix.so"), mode=ctypes.RTLD_GLOBAL)
lorrim = ctypes.CDLL(os.path.join(d, "liblorrim.so"), mode=ctypes.RTLD_LOCAL)
handle = lambda lib: ctypes.c_void_p.in_dll(lib, "Exported_QKHandle").value
for lib in (quelix, lorrim):
    lib.qkextent.argtypes = [ctypes.c_void_p]
lorrim.qkextent(0x1234)
quelix.qkextent(0x5678)
got = (handle(lorrim), handle(quelix))
if got != (0x1234, 0x5678):
    print("FAIL: the kernel handles are %s, expected (0x1234, 0x5678)" % [hex(v or 0) for v in got])
    sys.exit(1)
PY
exit $((fails > 0))
