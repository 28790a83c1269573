#!/usr/bin/env bash
# OUTPUT statements in ZUND steps: each executed OUTPUT writes one OUT= row
# of the program's variables as they are at that moment, so OUTPUT in a DO
# loop writes several rows per DATA= observation (read back with qk print);
# a program without OUTPUT writes one row per run; OUTPUT without OUT=
# writes nothing and fails nothing; DROP leaves variables out of the rows,
# KEEP leaves out every variable defined before it that it does not name.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

sqlite3 "$db" "CREATE TABLE three (x DOUBLE); INSERT INTO three VALUES (1), (2), (3);"

# Two rows per observation, in the order the loop ran.
cat >"$dir/loop.qk" <<'JOB'
proc zund data=d.three out=d.loop;
  do i = 1 to 2;
    y = x * 10 + i;
    output;
  end;
run;
JOB
run loop
status loop 0
hasnot loop "OUTPUT ignored"
got=$(timeout 60 "$qk" print --library d="$dir/lib" d.loop 2>&1)
want="i=1 y=11 x=1
i=2 y=12 x=1
i=1 y=21 x=2
i=2 y=22 x=2
i=1 y=31 x=3
i=2 y=32 x=3"
[ "$got" = "$want" ] || { echo "FAIL (OUTPUT in a loop): $got"; sed 's/^/    /' "$dir/loop.out"; fails=$((fails + 1)); }

# OUTPUT under a condition: only the observations that reach it make rows.
cat >"$dir/cond.qk" <<'JOB'
proc zund data=d.three out=d.cond;
  if x ne 2 then output;
run;
JOB
run cond
status cond 0
got=$(sqlite3 "$db" "SELECT group_concat(x) FROM cond")
[ "$got" = "1.0,3.0" ] || { echo "FAIL (conditional OUTPUT): $got"; fails=$((fails + 1)); }

# Without DATA=: one run, OUTPUT three times in a loop.
cat >"$dir/once.qk" <<'JOB'
proc zund out=d.once;
  do k = 1 to 3;
    output;
  end;
run;
JOB
run once
status once 0
got=$(sqlite3 "$db" "SELECT count(*), sum(k) FROM once")
[ "$got" = "3|6.0" ] || { echo "FAIL (OUTPUT without DATA=): $got"; fails=$((fails + 1)); }

# No OUTPUT statement: the row per run, as before.
cat >"$dir/plain.qk" <<'JOB'
proc zund data=d.three out=d.plain;
  z = x + 1;
run;
JOB
run plain
status plain 0
got=$(sqlite3 "$db" "SELECT count(*), sum(z) FROM plain")
[ "$got" = "3|9.0" ] || { echo "FAIL (implied row per run): $got"; fails=$((fails + 1)); }

# DROP and KEEP with OUTPUT in a loop: the rows hold only the variables
# kept (KEEP marks the variables defined before it, so it comes last).
cat >"$dir/drop.qk" <<'JOB'
proc zund data=d.three out=d.dropped;
  drop i tmp;
  do i = 1 to 2;
    tmp = x * 10;
    y = tmp + i;
    output;
  end;
run;
proc zund data=d.three out=d.kept;
  do i = 1 to 2;
    tmp = x * 10;
    y = tmp + i;
    output;
  end;
  keep y;
run;
JOB
run drop
status drop 0
for t in dropped kept; do
  got=$(timeout 60 "$qk" print --library d="$dir/lib" d.$t 2>&1 | head -2)
  case $t in
    dropped) want="x=1 y=11
x=1 y=12" ;;
    kept) want="y=11
y=12" ;;
  esac
  [ "$got" = "$want" ] || { echo "FAIL (OUTPUT with $t variables): $got"; sed 's/^/    /' "$dir/drop.out"; fails=$((fails + 1)); }
done
got=$(sqlite3 "$db" "SELECT count(*) FROM kept")
[ "$got" = "6" ] || { echo "FAIL (rows with KEEP): $got"; fails=$((fails + 1)); }

# OUTPUT without OUT=: nothing to write, the step still runs.
cat >"$dir/noout.qk" <<'JOB'
proc zund data=d.three;
  output;
  put 'ran ' x=;
run;
JOB
run noout
status noout 0
has noout "ran  x=3"

[ "$fails" -eq 0 ] || exit 1
echo "qk_zund_output: all cases passed"
