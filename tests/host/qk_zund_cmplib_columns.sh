#!/usr/bin/env bash
# The OUT= data set of a ZUND step with a prototype package on CMPLIB=
# holds the program's variables only: the system's own symbols (_NULL_, the
# C null pointer every such package brings) never become a column, whether
# the program passes _NULL_ or not.  The columns and values as sqlite3 and
# Python read them.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
store_proto_package l.p.p 'struct s1 { double k; double m; };' \
  'double twice(struct s1 *q) { q->m = q->k * 2; return q->k; }
double given(double *p) { return p ? 1 : 0; }'

cat >"$dir/z.qk" <<'JOB'
options cmplib=l.p;
proc zund out=l.plain;
  x = 1; y = 2;
run;
proc zund out=l.rows;
  struct s1 q;
  q.k = 4; y = twice(q); n = given(_NULL_); output;
  q.k = 5; y = twice(q); output;
run;
JOB
out=$(timeout 120 "$qk" job --library l="$lib" "$dir/z.qk" 2>&1)
st=$?
steps=$(grep -c "Step [12] (ZUND) ended with return code 0\." <<<"$out")
if [ "$st" != 0 ] || [ "$steps" != 2 ] || grep -q "_NULL_\|ERROR" <<<"$out"; then
  echo "FAIL: the job (exit $st):"
  echo "$out" | head -10
  fails=$((fails + 1))
fi
db="$lib/qklibrary.sqlite"
got=$(python3 - "$db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for t in ("plain", "rows"):
    cols = [r[1] for r in c.execute("PRAGMA table_info(%s)" % t)]
    rows = c.execute("SELECT * FROM %s" % t).fetchall()
    print(t, ",".join(cols), rows)
PY
)
want="plain x,y [(1.0, 2.0)]
rows q_k,q_m,y,n [(4.0, 8.0, 4.0, 0.0), (5.0, 10.0, 5.0, 0.0)]"
if [ "$got" != "$want" ]; then
  echo "FAIL: OUT= columns"
  diff <(echo "$want") <(echo "$got")
  fails=$((fails + 1))
fi

[ "$fails" = 0 ] && echo "qk ZUND OUT= with a prototype package: all cases passed"
exit $((fails > 0))
