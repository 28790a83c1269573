#!/usr/bin/env bash
# What a one-statement run maps besides qk and libquelix.so: not LZ4 (only
# a held text past a megabyte opens it: qk_checked_held.sh), and, where
# the build links the C++ run time into both (QK_STATIC_CXX_RUNTIME=ON),
# neither the shared libstdc++ nor libgcc_s, whose symbols would be bound
# at every start.  The run itself gives its value.
#   qk_start_objects.sh QK STATIC-CXX-RUNTIME(ON|OFF)
set -uo pipefail
source "$(dirname "$0")/expect.sh"
static=${2:-OFF}

printf 'x = 1;\nput x=;\n' >"$dir/one.qk"
expect 0 "x=1" run "$dir/one.qk"

# The objects the dynamic loader opened, from its own trace.
objects=$(LD_DEBUG=files "$qk" run "$dir/one.qk" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u)
if ! grep -q 'libquelix\.so' <<<"$objects"; then
  echo "FAIL: the loader's trace names no libquelix.so (is LD_DEBUG honoured?): $objects"
  fails=$((fails + 1))
fi
if grep -q 'liblz4' <<<"$objects"; then
  echo "FAIL: a one-statement run opened LZ4"
  fails=$((fails + 1))
fi
if [ "$static" = ON ] && grep -Eq 'libstdc\+\+|libgcc_s' <<<"$objects"; then
  echo "FAIL: a one-statement run loaded the shared C++ run time:"
  grep -E 'libstdc\+\+|libgcc_s' <<<"$objects"
  fails=$((fails + 1))
fi
exit $((fails > 0))
