#!/usr/bin/env bash
# Columns of DATA= that another tool named: a name literal reads the column
# it spells with the column's type ('abc'n of a TEXT column is text, 'First
# Name'n reaches a column with a blank); such columns are written to OUT= as
# the program's own spelled names are (my_col, 167/320); a column name over
# 32 characters refuses the data set by name (never cut onto another
# column), and a cut OUT= name never takes another variable's column; OUT=
# replacing DATA= names the variables it drops before it writes; a step
# whose text does not tokenize runs and stores nothing.  Stored rows are
# checked with sqlite3.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
sq() { sqlite3 "$db" "$1" | tr '\n' ' '; }

long40=abcdefghijabcdefghijabcdefghijabcdefghij
long32=abcdefghijabcdefghijabcdefghijab
sqlite3 "$db" "CREATE TABLE people(id INTEGER, \"First Name\" TEXT, abc TEXT, score REAL, \"my col\" REAL, \"x-1\" TEXT, note TEXT);
INSERT INTO people VALUES (1, 'Ann', 'hello', 10, 1.5, 'p', 'n1'), (2, 'Bob', 'world', 20, 2.5, 'q', 'n2');
CREATE TABLE longc(id INTEGER, $long40 REAL, $long32 REAL);
INSERT INTO longc VALUES (1, 40.5, 32.5);"

# Name literals take the column's type however the program names it first.
cat >"$dir/lit.qk" <<'JOB'
proc zund data=d.people out=d.lit;
  v = 'abc'n;
  w = 'First Name'n;
  z = 'abc'n || '!';
  'my col'n = 'my col'n + 1;
  put 'abc'n= w= z= 'x-1'n=;
run;
JOB
run lit
status lit 0
has lit "abc=hello w=Ann z=hello! x-1=p"
has lit "abc=world w=Bob z=world! x-1=q"
has lit "NOTE: The variable name my col is not a valid data-set variable name: its first 6 bytes become my_col. [167/320]"
hasnot lit "ERROR"
[ "$(sq "SELECT v, abc, w, First_Name, z, my_col, x_1 FROM lit")" = "hello|hello|Ann|Ann|hello!|2.5|p world|world|Bob|Bob|world!|3.5|q " ] ||
  fail lit "rows: $(sq "SELECT * FROM lit")"
[ "$(sq "SELECT typeof(abc), typeof(x_1) FROM lit LIMIT 1")" = "text|text " ] || fail lit "types: $(sq "SELECT typeof(abc), typeof(x_1) FROM lit")"

# A column name over 32 characters: the data set is refused by name and
# the step writes nothing; a cut OUT= name leaves the column of its name to
# the variable whose own name it is (in either order of the program).
cat >"$dir/long.qk" <<JOB
proc zund data=d.longc out=d.longout;
  put $long40=;
run;
proc zund out=d.cut;
  $long40 = 40;
  $long32 = 32;
  ${long32}x = 33;
run;
proc zund out=d.cut2;
  $long32 = 32;
  $long40 = 40;
run;
JOB
run long
status long 1
has long "ERROR: The data set longc is not read: its column $long32... has a name of more than 32 characters, which no variable takes."
has long "NOTE: Step 1 (ZUND) ended with return code 1012."
has long "WARNING: The variable $long40 is not written to the output data set: its name there, $long32, is another variable's."
has long "WARNING: The variable ${long32}x is not written to the output data set: its name there, $long32, is another variable's."
[ "$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE name = 'longout'")" = 0 ] || fail long "longout was made"
[ "$(sq "SELECT $long32 FROM cut")" = "32.0 " ] || fail long "cut: $(sq "SELECT * FROM cut")"
[ "$(sq "SELECT $long32 FROM cut2")" = "32.0 " ] || fail long "cut2: $(sq "SELECT * FROM cut2")"

# OUT= replacing the DATA= data set: the variables it drops are named
# before the table is replaced; an OUT= of another name says nothing.
cat >"$dir/replace.qk" <<'JOB'
proc zund data=d.people out=d.scores;
  score = score + 1;
run;
proc zund data=d.people out=D.PEOPLE;
  score = score + 1;
  'First Name'n = 'First Name'n;
run;
JOB
run replace
status replace 0
count replace "WARNING: The OUT= data set D.PEOPLE replaces the DATA= data set without its variables id, First Name, abc, my col, x-1, note: the output holds the program's variables only." 1
[ "$(grep -c WARNING "$dir/replace.out")" = 1 ] || fail replace "more than one warning"
[ "$(sq "SELECT score, First_Name FROM people")" = "11.0|Ann 21.0|Bob " ] || fail replace "rows: $(sq "SELECT * FROM people")"

# A quote left open inside a step: the error comes first, the step runs
# and writes nothing, the steps around it run.
cat >"$dir/quote.qk" <<'JOB'
proc zund out=d.before;
  a = 1;
run;
proc zund out=d.broken;
  a = 1;
  c = 'oops; y = 2;
  b = 3;
run;
proc zund out=d.after;
  b = 2;
run;
JOB
run quote
status quote 1
grep -A1 -xF "$dir/quote.qk:6:7: ERROR: The quoted text is not closed." "$dir/quote.out" | grep -qxF "NOTE: Step 2 (ZUND) was not run." ||
  fail quote "the error and the step's note are not together"
[ "$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE name = 'broken'")" = 0 ] || fail quote "broken was written"
[ "$(sq "SELECT a FROM before") $(sq "SELECT b FROM after")" = "1.0  2.0 " ] || fail quote "the other steps' rows"

exit $((fails > 0))
