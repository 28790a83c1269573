#!/usr/bin/env bash
# ROUND's host function on the half-band table that the program test runs
# through the generator's inline form: under --profile every call goes to
# the function library's ROUND, whose band must give what Python's decimal
# gives (the table and its expected values: run_calls/round_halves.qk).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
table="$(dirname "$0")/../programs/run_calls/round_halves.qk"
mkdir "$dir/lib"
out=$(timeout 120 "$qk" run --library p="$dir/lib" --profile p.prof "$table" 2>&1)
rc=$?
if [ $rc != 0 ] || [ "$(tail -n 1 <<<"$out")" != "cases: 8748 bad=0" ]; then
  echo "FAIL: the host ROUND on the half-band table -> exit $rc"
  head -20 <<<"$out"
  fails=$((fails + 1))
fi
# The profile rows say the calls were timed, so the host function ran.
rows=$(sqlite3 "$dir/lib/qklibrary.sqlite" 'select count(*) from prof' 2>&1)
[ "${rows:-0}" -gt 0 ] 2>/dev/null || { echo "FAIL: no profile rows: $rows"; fails=$((fails + 1)); }
[ $fails = 0 ] && echo "qk_round_host: all passed"
exit $((fails > 0))
