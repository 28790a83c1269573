#!/usr/bin/env bash
# Runs one end-to-end program through qk and compares its log and exit status.
#
# A program file NAME.qk may begin with directive comments:
#   /* qk: run --threads 4 */   the qk command and options (default: run)
#   /* exit: 2 */               the expected exit status (default: 0)
# The expected standard output is NAME.log beside it.
set -uo pipefail
qk=$1
prog=$2
expected=${prog%.qk}.log
args=$(sed -n 's|^/\* qk: \(.*\) \*/$|\1|p' "$prog" | head -1)
want_exit=$(sed -n 's|^/\* exit: \([0-9]*\) \*/$|\1|p' "$prog" | head -1)
args=${args:-run}
want_exit=${want_exit:-0}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
"$qk" $args "$prog" >"$out" 2>&1
got_exit=$?
status=0
if ! diff -u "$expected" "$out"; then status=1; fi
if [ "$got_exit" != "$want_exit" ]; then
  echo "exit status $got_exit, expected $want_exit"
  status=1
fi
exit $status
