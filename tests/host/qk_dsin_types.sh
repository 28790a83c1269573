#!/usr/bin/env bash
# The columns of DATA= keep their types: a variable the program does not
# declare takes the type and length of the DATA= column of its name (a
# character column read by PUT, copied, measured and written to OUT=), on
# every row; a CMPINDEX data set reads back.  Tables that the sqlite3 tool
# made (TEXT, VARCHAR(n), CHAR(n), NUMERIC, INTEGER, REAL, no type; a CSV
# import) are read by SQLite's type affinity, byte for byte, and are left
# exactly as they were.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/types.qk" <<'JOB'
proc zund out=d.people outlib=d.funcs.maths;
  function twice(x) label='doubles';
    return (2 * x);
  endfunc;
  length key $ 8 fullname $ 24;
  key = 'K1'; fullname = 'Anne Été Ñandú'; age = 31;
run;
proc zund data=d.people out=d.copy;
  put key fullname age;
  k2 = key;
  n = length(fullname);
  up = upcase(fullname);
  put k2= n=;
run;
proc zund;
  cmpindex file=d.idx libs=(d);
run;
proc zund data=d.idx;
  put Key FullName;
run;
JOB
run types
status types 0
has types "K1 Anne Été Ñandú 31"
has types "k2=K1 n=14"
has types "F.MATHS.TWICE D.FUNCS.maths.TWICE"
hasnot types "k2=."
got=$(sqlite3 "$db" "SELECT key, fullname, age, k2, n, typeof(k2), typeof(fullname), hex(fullname) FROM copy")
want="K1|Anne Été Ñandú|31.0|K1|14.0|text|text|$(printf 'Anne Été Ñandú' | xxd -p -u | tr -d '\n')"
[ "$got" = "$want" ] || fail types "OUT= row: $got"
got=$(sqlite3 "$db" "SELECT sql FROM sqlite_master WHERE name = 'copy'")
case "$got" in *'"k2" CHAR(8)'*'"up" CHAR(24)'*) ;; *) fail types "OUT= columns: $got" ;; esac

# Tables of the sqlite3 tool: every declared type, none, and a CSV import.
printf 'name,city,score\nZoë,Kraków,12\nBob,Oslo,\n' >"$dir/people.csv"
sqlite3 "$db" "CREATE TABLE ext (t TEXT, v VARCHAR(3), c CHAR(10), num NUMERIC, i INTEGER, r REAL, plain);
INSERT INTO ext VALUES ('straße', 'abcdef', 'x', 1.5, 7, 2.25, 4);
INSERT INTO ext VALUES ('', NULL, 'yz', NULL, NULL, NULL, '8');" || fail ext "sqlite3"
sqlite3 "$db" ".import --csv $dir/people.csv imp" || fail ext "sqlite3 import"
before=$(sqlite3 "$db" ".dump ext imp")
cat >"$dir/ext.qk" <<'JOB'
proc zund data=d.ext out=d.extout;
  lt = length(t); lv = length(v);
  put t= v= c= num= i= r= plain= lt= lv=;
  s = num + i + r + plain;
run;
proc zund data=d.imp;
  put name= city= score=;
run;
JOB
run ext
status ext 0
has ext "t=straße v=abcdef c=x num=1.5 i=7 r=2.25 plain=4 lt=6 lv=6"
has ext "t=  v=  c=yz num=. i=. r=. plain=8 lt=1 lv=1"
has ext "name=Zoë city=Kraków score=12"
has ext "name=Bob city=Oslo score= "
hasnot ext "which this library does not keep"
[ "$before" = "$(sqlite3 "$db" ".dump ext imp")" ] || fail ext "the tables of the sqlite3 tool changed"
[ -z "$(sqlite3 "$db" "SELECT * FROM \"qk\$columns\" WHERE dataset IN ('ext', 'imp')" 2>/dev/null)" ] ||
  fail ext "side rows written for the sqlite3 tool's tables"
got=$(sqlite3 "$db" "SELECT t, v, s, typeof(s) FROM extout ORDER BY rowid")
[ "$got" = "straße|abcdef|14.75|real
|||null" ] || fail ext "OUT= rows: $got"

# A numeric column holding a text that is no number is refused by name.
sqlite3 "$db" "CREATE TABLE bad (n NUMERIC); INSERT INTO bad VALUES ('abc');"
cat >"$dir/bad.qk" <<'JOB'
proc zund data=d.bad;
  put n=;
run;
JOB
run bad
grep -q "column n of data set bad" "$dir/bad.out" || fail bad "no message naming the column"

exit $((fails > 0))
