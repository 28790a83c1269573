#!/usr/bin/env bash
# A ZUND step whose OUT= takes every element of a large /NOSYMBOLS work
# array as a column: its columns are made at a cost that grows with their
# number, not with its square, so that a step of 300,000 elements ends at
# once with the library's ERROR on a table it cannot hold (the guard of each
# run is two minutes; a search per element once took hours here), and one
# of 1,500 elements writes its row.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
mkdir "$dir/lib"

cat >"$dir/huge.job" <<'JOB'
proc zund out=d.huge;
  array w[300000] / nosymbols;
  w[1] = 1;
run;
JOB
out=$(timeout 120 "$qk" job --library d="$dir/lib" "$dir/huge.job" 2>&1)
rc=$?
[ $rc != 0 ] && [ $rc != 124 ] && grep -qx "ERROR: The output data set could not be made or written." <<<"$out" ||
  { echo "FAIL: 300,000 columns -> exit $rc: $(grep -m3 -E 'ERROR|NOTE' <<<"$out")"; fails=$((fails + 1)); }
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "PRAGMA integrity_check; SELECT count(*) FROM sqlite_master WHERE name = 'huge';")
[ "$got" = "ok
0" ] || { echo "FAIL: library after the refused data set: $got"; fails=$((fails + 1)); }

cat >"$dir/wide.job" <<'JOB'
proc zund out=d.wide;
  array w[1500] / nosymbols;
  do i = 1 to 1500;
    w[i] = i * 2;
  end;
run;
JOB
out=$(timeout 120 "$qk" job --library d="$dir/lib" "$dir/wide.job" 2>&1)
rc=$?
[ $rc = 0 ] || { echo "FAIL: 1,500 columns -> exit $rc: $(grep -m3 ERROR <<<"$out")"; fails=$((fails + 1)); }
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM pragma_table_info('wide') WHERE name LIKE 'w%'; SELECT w1, w1500 FROM wide;")
[ "$got" = "1500
2.0|3000.0" ] || { echo "FAIL: the wide data set: $got"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk wide output: all cases passed"
exit $((fails > 0))
