#!/usr/bin/env bash
# What DATA= reads from a table is checked before the program sees it:
# a column named as a system variable is refused by name (its values would
# be lost to the system's own), while a column whose name only looks like
# one (_foo_) is read as any other; a character value that is not UTF-8 (a
# BLOB or a cast another program stored) is refused with its column and
# row, by DATA= and qk print alike, and OUT= is not written; so is an
# infinity in a numeric column (numbers have none), by READ_ARRAY too.
# qk lib lists a table whose name no command can spell as it is kept (on
# one line), saying that it is not usable by name.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

# Columns named as system variables: each named, nothing written.
sqlite3 "$db" "CREATE TABLE sysn (_N_ REAL, _error_ REAL, x REAL); INSERT INTO sysn VALUES (100, 7, 1), (200, 8, 2);
CREATE TABLE syst (_THREADID_ REAL, x REAL); INSERT INTO syst VALUES (9, 1);
CREATE TABLE lookalike (_foo_ REAL, _when_ TEXT, x REAL); INSERT INTO lookalike VALUES (5, 'w', 1), (6, 'v', 2);" ||
  fail sys "sqlite3"
cat >"$dir/sys.qk" <<'JOB'
proc zund data=d.sysn out=d.sysout;
  y = x;
run;
proc zund data=d.syst out=d.systout;
  put _threadid_=;
run;
proc zund data=d.lookalike out=d.lookout;
  put _foo_= _when_= x=;
  y = _foo_ + x;
run;
JOB
run sys
status sys 1
has sys "ERROR: The DATA= data set d.sysn has a variable _N_, the name of a system variable, which the program cannot read."
has sys "ERROR: The DATA= data set d.sysn has a variable _error_, the name of a system variable, which the program cannot read."
has sys "ERROR: The DATA= data set d.syst has a variable _THREADID_, the name of a system variable, which the program cannot read."
has sys "_foo_=5 _when_=w x=1"
has sys "_foo_=6 _when_=v x=2"
got=$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE name IN ('sysout', 'systout')")
[ -z "$got" ] || fail sys "OUT= written from a refused DATA=: $got"
got=$(sqlite3 "$db" "SELECT _foo_, _when_, y FROM lookout ORDER BY rowid")
[ "$got" = "5.0|w|6.0
6.0|v|8.0" ] || fail sys "OUT= rows of _foo_: $got"

# Character values that are not UTF-8.  A BLOB of UTF-8 bytes reads as
# its text.
sqlite3 "$db" "CREATE TABLE badtext (id INTEGER PRIMARY KEY, t TEXT);
INSERT INTO badtext VALUES (1, 'ok'), (9, CAST(X'41FF42' AS TEXT));
CREATE TABLE badblob (t TEXT); INSERT INTO badblob VALUES (X'41C3A9'), (X'C3'), ('after');
CREATE TABLE overlong (c CHAR(4)); INSERT INTO overlong VALUES (CAST(X'C0AF' AS TEXT));" || fail utf "sqlite3"
cat >"$dir/utf.qk" <<'JOB'
proc zund data=d.badtext out=d.textout;
  put t=;
run;
proc zund data=d.badblob out=d.blobout;
  put t=;
run;
proc zund data=d.overlong;
  put c=;
run;
JOB
run utf
status utf 1
has utf "t=ok"
has utf "t=Aé"
hasnot utf "t=after"
has utf "ERROR: A value of column t of data set badtext in library $dir/lib is not valid UTF-8 (row 2, key id=9)."
has utf "ERROR: A value of column t of data set badblob in library $dir/lib is not valid UTF-8 (row 2)."
has utf "ERROR: A value of column c of data set overlong in library $dir/lib is not valid UTF-8 (row 1)."
got=$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE name IN ('textout', 'blobout')")
[ -z "$got" ] || fail utf "OUT= written from a value that is not UTF-8: $got"
"$qk" print --library d="$dir/lib" d.badblob >"$dir/print.out" 2>&1
echo $? >"$dir/print.rc"
status print 1
has print "t=Aé"
has print "ERROR: A value of column t of data set badblob in library $dir/lib is not valid UTF-8 (row 2)."
hasnot print "after"

# Infinities: a REAL that Python stored, one that sqlite3 made of 9e999,
# and a DOUBLE BLOB of the bits of one.
python3 - "$db" <<'PY' || fail inf "python3"
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("CREATE TABLE pinf (id INTEGER PRIMARY KEY, x REAL)")
c.executemany("INSERT INTO pinf VALUES (?, ?)", [(1, 1.5), (2, float("inf")), (3, 2.0)])
c.commit()
PY
sqlite3 "$db" "CREATE TABLE ninf (x REAL); INSERT INTO ninf VALUES (-9e999);
CREATE TABLE binf (x DOUBLE); INSERT INTO binf VALUES (X'7FF0000000000000');" || fail inf "sqlite3"
cat >"$dir/inf.qk" <<'JOB'
proc zund data=d.pinf out=d.infout;
  put x=;
  y = -x;
run;
proc zund data=d.ninf;
  put x=;
run;
proc zund data=d.binf;
  put x=;
run;
JOB
run inf
status inf 1
has inf "x=1.5"
hasnot inf "x=2"
hasnot inf "An operation on missing values"
has inf "ERROR: A value of column x of data set pinf in library $dir/lib is not a number this library wrote (row 2, key id=2)."
has inf "ERROR: A value of column x of data set ninf in library $dir/lib is not a number this library wrote (row 1)."
has inf "ERROR: A value of column x of data set binf in library $dir/lib is not a number this library wrote (row 1)."
[ -z "$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE name = 'infout'")" ] || fail inf "OUT= written from an infinity"
"$qk" print --library d="$dir/lib" d.pinf >"$dir/infprint.out" 2>&1
echo $? >"$dir/infprint.rc"
status infprint 1
has infprint "id=1 x=1.5"
hasnot infprint "*"
has infprint "ERROR: A value of column x of data set pinf in library $dir/lib is not a number this library wrote (row 2, key id=2)."
printf "array v[1] _temporary_;\nrc = read_array('d.ninf', v);\nput rc= v[1]=;\n" >"$dir/infread.prog"
"$qk" run --library d="$dir/lib" --data d.ninf "$dir/infread.prog" >"$dir/infread.out" 2>&1
echo $? >"$dir/infread.rc"
has infread "rc=1 v[1]=."
has infread "ERROR: A value of column x of data set ninf in library $dir/lib is not a number this library wrote (row 1)."

# Table names that are no data-set names, beside ones that are.
python3 - "$db" <<'PY' || fail lib "python3"
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for name in ["MY TABLE", "1ABC", 'A"B', "ÜNï", "X\nERROR: fake", "a" * 33, "a" * 32, "_ok1"]:
    c.execute('CREATE TABLE "%s" (x)' % name.replace('"', '""'))
c.execute('CREATE VIEW "my view" AS SELECT 1 AS x')
c.commit()
PY
"$qk" lib --library d="$dir/lib" d >"$dir/lib.out" 2>&1
echo $? >"$dir/lib.rc"
status lib 0
why="(not usable by name: a data-set name is 1 to 32 letters, digits or underscores, not starting with a digit)"
for name in "MY TABLE" "1ABC" 'A"B' "ÜNï" "X?ERROR: fake" "$(printf 'a%.0s' {1..33})"; do
  has lib "Data set $name $why"
done
has lib "View my view $why"
has lib "Data set $(printf 'A%.0s' {1..32})"
has lib "Data set _OK1"
! grep -qi "^ERROR: fake" "$dir/lib.out" || fail lib "a table's name written as a line of its own"
has lib "Data set PINF"
"$qk" print --library d="$dir/lib" d._ok1 >/dev/null 2>&1 || fail lib "qk print of a name qk lib gives refused"

exit $((fails > 0))
