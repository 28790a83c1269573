#!/usr/bin/env bash
# qk job with ZUND steps: functions, a recursive function and an OUTARGS
# subroutine stored in one step and called in a later one (values checked
# against Python), DATA=/OUT= round trips, execution errors per
# observation, the package records as sqlite3 sees them, options and edge
# cases of the step.  Lines of other listings may come and go: each case
# checks the lines it is about, the step return codes and the exit status.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

# Functions stored in one step, called in a later one.
py=$(python3 -c '
import math
hi = math.floor(2.75)
print("a=%g b=%g h=%g l=%g" % (3 * 3, math.factorial(5), hi, 2.75 - hi))')
cat >"$dir/funcs.qk" <<'JOB'
proc zund outlib=d.funcs.pkg listfuncs;
  function sq(x);
    return (x * x);
  endfunc;
  function fact(n);
    if n <= 1 then return (1);
    return (n * fact(n - 1));
  endfunc;
  subroutine split(x, hi, lo);
    outargs hi, lo;
    hi = floor(x);
    lo = x - hi;
  endsub;
run;
options cmplib=d.funcs;
proc zund;
  a = sq(3);
  b = fact(5);
  call split(2.75, h, l);
  put a= b= h= l=;
run;
JOB
run funcs
status funcs 0
has funcs "$py"
count funcs "NOTE: Step 1 (ZUND) ended with return code 0." 1
count funcs "NOTE: Step 2 (ZUND) ended with return code 0." 1
for f in sq fact split; do
  grep -qi "\\b$f\\b" <(sed -n '1,/Step 1 (ZUND)/p' "$dir/funcs.out") || fail funcs "LISTFUNCS has no row of $f"
done
# The package data set as sqlite3 reads it: its header and a prototype
# record per function under the key F.PKG.FN.
db="$dir/lib/qklibrary.sqlite"
got=$(sqlite3 "$db" "SELECT _Key_, Type FROM funcs WHERE Type IN ('Header', 'Prototype') AND Sequence < 1 ORDER BY _Key_")
want="F.PKG.FACT|Prototype
F.PKG.SPLIT|Prototype
F.PKG.SQ|Prototype
PKG|Header"
[ "$got" = "$want" ] || { echo "FAIL (package rows): $got"; fails=$((fails + 1)); }
# The stored statements are the functions' own: no procedure statement.
sqlite3 "$db" "SELECT Value FROM funcs" | grep -qi "zund" && { echo "FAIL (package rows): a procedure statement was stored"; fails=$((fails + 1)); }

# DATA= of three observations with an execution error in the second: its
# errors are listed, the third still runs, OUT= holds three rows and a
# later step reads them back.
sqlite3 "$db" "CREATE TABLE three (x DOUBLE, y DOUBLE); INSERT INTO three VALUES (1, 10), (0, 20), (4, 30);"
cat >"$dir/data.qk" <<'JOB'
proc zund data=d.three out=d.res;
  z = y / x;
  put x= y= z=;
run;
proc zund data=d.res;
  put 'back ' x= z=;
run;
JOB
run data
status data 2
has data "x=1 y=10 z=10"
has data "x=0 y=20 z=."
has data "ERROR: Execution Errors for OBS 2:"
has data "x=4 y=30 z=7.5"
hasnot data "Execution Errors for OBS 1:"
hasnot data "Execution Errors for OBS 3:"
has data "back  x=4 z=7.5"
got=$(sqlite3 "$db" "SELECT count(*), (SELECT sum(z) FROM res WHERE typeof(z) = 'real') FROM res")
[ "$got" = "3|17.5" ] || { echo "FAIL (OUT= rows): $got"; fails=$((fails + 1)); }

# One OUTPUT statement per observation: OUT= gets one row per observation
# (tests/host/qk_zund_output.sh has OUTPUT in loops and conditions).
cat >"$dir/outstmt.qk" <<'JOB'
proc zund data=d.three out=d.outstmt;
  w = y * 2;
  output;
run;
JOB
run outstmt
got=$(sqlite3 "$db" "SELECT count(*), sum(w) FROM outstmt")
[ "$got" = "3|120.0" ] || { echo "FAIL (OUTPUT statement rows): $got"; sed 's/^/    /' "$dir/outstmt.out"; fails=$((fails + 1)); }

# DATA= and OUT= in one library, with more output rows than the writer's
# page cache holds: the writer never needs the file's exclusive lock
# while the input is being read, so the step neither stalls nor fails.
sqlite3 "$db" "CREATE TABLE many (x DOUBLE); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 60000) INSERT INTO many SELECT i FROM c;"
cat >"$dir/many.qk" <<'JOB'
proc zund data=d.many out=d.manyout;
  a = x * 2; b = x + 1; c = x - 1; e = a + b; f = c * e; g = f / 3; h = g + a;
run;
JOB
run many
status many 0
got=$(sqlite3 "$db" "SELECT count(*), sum(a) FROM manyout")
[ "$got" = "60000|3600060000.0" ] || { echo "FAIL (many rows): $got"; fails=$((fails + 1)); }

# OUT= replacing the DATA= data set itself: its observations are read as
# they were while the new rows are written.
cat >"$dir/same.qk" <<'JOB'
proc zund data=d.manyout out=d.manyout;
  a = a + 1;
run;
JOB
run same
status same 0
got=$(sqlite3 "$db" "SELECT count(*), sum(a) FROM manyout")
[ "$got" = "60000|3600120000.0" ] || { echo "FAIL (DATA= replaced by OUT=): $got"; fails=$((fails + 1)); }

# Listings: the variables listings mark what DATA= holds (the program's
# listing the variables it has, the VAR listing those it lacks); LISTSOURCE
# lists each statement with its number and line; no listing is noted as
# missing when none is asked for.
cat >"$dir/lists.qk" <<'JOB'
proc zund data=d.three listsource;
  var x z;
  length c $ 12;
  c = 'abc';
  z = y / x;
run;
proc zund;
  put 'plain';
run;
JOB
run lists
grep -qE '^ +Listing of Variables used in the Program$' "$dir/lists.out" || fail lists "no program variables title"
grep -qE ' x\(\*\*\) z c\(Char12\) y\(\*\*\)$' "$dir/lists.out" ||
  fail lists "x and y not marked as read from the input, or c and z marked"
has lists "** These variables are in the input data set."
grep -qE '^ +Listing of VAR Statement Variables$' "$dir/lists.out" || fail lists "no VAR variables title"
grep -qE '^x z\(\*\)$' "$dir/lists.out" || fail lists "z not marked as missing from the input"
has lists "* These variables are not in the input data set."
has lists "Listing of Source Statements [166/117]"
grep -qE '^ +2 +5:3 +z = y / x ;$' "$dir/lists.out" || fail lists "no source row of statement 2 at line 5"
grep -qE '^ +[0-9]+ +3:3 +length c \$ 12 ;$' "$dir/lists.out" || fail lists "no source row of the LENGTH statement"
hasnot lists "not available"
sed -n '/Step 1 (ZUND)/,$p' "$dir/lists.out" | grep -q "Listing of" && fail lists "a listing in a step that asked for none"

# LISTPROG, LISTDEP, LISTCODE and the DEBUG symbol dump, as tables: each
# statement with its position (an assignment as the compiler sees it), what
# each symbol depends on and what depends on it (from the dataflow pass that
# IMPUTEDDEPS runs; an array is followed by its elements), each statement's
# operations, each symbol's line.  A run that made missing values from
# missing operands lists the places, once per step however many
# observations made them.
cat >"$dir/lists2.qk" <<'JOB'
proc zund data=d.three listprog listdep listcode debug imputeddeps;
  array a[2] p1-p2;
  p1 = x; p2 = .;
  q = p1 + p2;
  if q > 1 then w = q * 2;
run;
JOB
run lists2
status lists2 0
has lists2 "Listing of Program Statements [166/151]"
grep -qE '^ +3 +4:3 +q = p1 \+ p2;$' "$dir/lists2.out" || fail lists2 "no LISTPROG row of statement 3 at 4:3"
grep -qE '^ +5 +5:17 +w = q \* 2;$' "$dir/lists2.out" || fail lists2 "no LISTPROG row of the THEN statement"
has lists2 "Code Dependencies of the Program Symbols [166/128]"
grep -qE '^q +Depends on: \[166/147\] a p1 p2 x$' "$dir/lists2.out" || fail lists2 "no LISTDEP row: q depends on a, its elements and x"
grep -qE '^ +Used by: \[166/148\] q w$' "$dir/lists2.out" || fail lists2 "no LISTDEP continuation row: p1 used by q w"
has lists2 "Listing of Program Code"
grep -qE '^ +3 Stmt ASSIGN +\[167/53\] +4:3\. \(1\) arg=q$' "$dir/lists2.out" || fail lists2 "no LISTCODE header of statement 3"
has lists2 "Symbol Table of the Program [166/83]"
grep -qE '^ Symbol: a\. +a n\.8 ' "$dir/lists2.out" || fail lists2 "no symbol line of a"
count lists2 "Missing values were generated as a result of performing an operation on missing values. [167/103]" 1
grep -qE '^  3 times \[167/3\]: 3/4:10$' "$dir/lists2.out" || fail lists2 "no missing-values item: statement 3, three times"
hasnot lists2 "not available"

# Options: NOQKG warns; CMPLIB='x' is not a list; ranges of 3 and 300.
cat >"$dir/opts.qk" <<'JOB'
options noqkg;
proc zund;
  x = 1;
run;
options qkg cmplib='x';
proc zund;
  x = 1;
run;
options cmplib=(work.f1-work.f3);
proc zund;
  x = 1;
run;
options cmplib=(work.f1-work.f300);
proc zund;
  x = 1;
run;
JOB
run opts
has opts "WARNING: NOQKG options is no longer supported and will be ignored."
grep -q "\[166/683\]" "$dir/opts.out" || fail opts "no [166/683] for CMPLIB='x'"
grep -q "\[166/125\]" "$dir/opts.out" || fail opts "no [166/125] for a range of 300"
count opts "NOTE: Step 3 (ZUND) ended with return code 0." 1

# A syntax error fails its step, later steps run; a division by zero is a
# run error (exit 2).
cat >"$dir/errs.qk" <<'JOB'
proc zund;
  x = ;
run;
proc zund;
  put 'after the error';
run;
JOB
run errs
status errs 1
has errs "NOTE: Step 1 (ZUND) ended with return code 1012."
has errs "after the error"
has errs "NOTE: Step 2 (ZUND) ended with return code 0."
cat >"$dir/div.qk" <<'JOB'
proc zund;
  x = 1;
  y = x / 0;
run;
JOB
run div
status div 2
has div "NOTE: Step 1 (ZUND) ended with return code 0."

# Edge cases: an empty step ends after the title with 0; NOEXECUTE runs
# nothing and stores the functions; OUT= without variables is noted once;
# ENCRYPT (and HIDE) fail the step and store nothing.
cat >"$dir/edge.qk" <<'JOB'
proc zund;
run;
proc zund noexecute outlib=d.edge.p;
  function g(a);
    return (a + 1);
  endfunc;
  put 'not run';
run;
proc zund out=d.none;
  put 'no variables';
run;
proc zund encrypt outlib=d.edge.q;
  function h(a);
    return (a + 2);
  endfunc;
run;
proc zund hide outlib=d.edge.r;
  function k(a);
    return (a + 3);
  endfunc;
run;
options cmplib=d.edge;
proc zund;
  x = h(1) + k(10);
  put 'hidden' x=;
run;
JOB
run edge
status edge 0
has edge "The ZUND Procedure"
has edge "NOTE: Step 1 (ZUND) ended with return code 0."
hasnot edge "not run"
has edge "NOTE: Step 2 (ZUND) ended with return code 0."
count edge "NOTE: OUT= option is ignored because there are no variables to output." 1
has edge "no variables"
has edge "NOTE: Step 4 (ZUND) ended with return code 0."
has edge "NOTE: Step 5 (ZUND) ended with return code 0."
has edge "hidden x=16"
got=$(sqlite3 "$db" "SELECT DISTINCT upper(_Key_) FROM edge ORDER BY 1")
[ "$got" = "F.P.G
F.Q.H
F.R.K
P
Q
R" ] || { echo "FAIL (edge package): $got"; fails=$((fails + 1)); }
got=$(sqlite3 "$db" "SELECT count(*) FROM edge WHERE upper(_Key_) IN ('F.Q.H', 'F.R.K') AND (Value LIKE '%a + 2%' OR Value LIKE '%a + 3%')")
[ "$got" = "0" ] || { echo "FAIL (encoded rows hold plain text): $got"; fails=$((fails + 1)); }

# The engines of DATA= and OUT= are asked first: a library that is not
# assigned fails the step with its name; an OUT= data set that does not
# exist yet has its library's engine and is written.
cat >"$dir/engine.qk" <<'JOB'
proc zund data=nolib.x;
  put 'not run';
run;
proc zund out=d.fresh;
  y = 1;
run;
JOB
run engine
status engine 1
grep -q "^ERROR: The library of data set nolib.x is not assigned" "$dir/engine.out" || fail engine "no error for nolib"
hasnot engine "not run"
has engine "NOTE: Step 1 (ZUND) ended with return code 1012."
has engine "NOTE: Step 2 (ZUND) ended with return code 0."
[ "$(sqlite3 "$db" "SELECT y FROM fresh")" = "1.0" ] || { echo "FAIL (engine): OUT= not written"; fails=$((fails + 1)); }

# A library reference of 9 characters or a member of 33 in DATA= or OUT=
# fails the step with the data-set layer's messages (166/620, 166/621); so
# does such a name in the job's CMPLIB= option, named, where it would
# otherwise stand for no library.
m33=abcdefghijklmnopqrstuvwxyz0123456
cat >"$dir/longnames.qk" <<JOB
proc zund data=ninechars.x;
  put 'not run';
run;
proc zund out=d.$m33;
  put 'not run';
run;
proc zund out=$m33;
  put 'not run';
run;
options cmplib=ninechars.funcs;
proc zund;
  put 'not run';
run;
options cmplib=d.$m33;
proc zund;
  put 'not run';
run;
JOB
run longnames
status longnames 1
count longnames "ERROR: A library name is longer than 8 characters. [166/620]" 2
count longnames "ERROR: A member name is longer than 32 characters. [166/621]" 3
has longnames "ERROR: The data set name ninechars.x is refused."
has longnames "ERROR: The data set name d.$m33 is refused."
has longnames "ERROR: The function library ninechars.funcs of the CMPLIB= option is refused."
has longnames "ERROR: The function library d.$m33 of the CMPLIB= option is refused."
hasnot longnames "not run"
hasnot longnames "is not assigned"
count longnames "NOTE: Step 5 (ZUND) ended with return code 1012." 1

# Exports: OUTITEMSTORE= and OUTFILE= copy the step's program out as source
# with the functions it calls, its own and the library's; the store runs
# again through qk run --import, the file through qk run, with the step's
# value.  A quote doubled in the path stands for one; a store in a folder
# that does not exist and a file reference (which this kernel does not keep)
# fail their step, which still ran.
cat >"$dir/export.qk" <<JOB
options cmplib=d.funcs;
proc zund outitemstore='$dir/st.db' outfile="$dir/it""s.txt";
  function twice(x);
    return (2 * x);
  endfunc;
  a = twice(sq(3)) + 1;
  put 'step ' a=;
run;
proc zund outitemstore='$dir/nofolder/st.db';
  put 'ran before the store';
run;
proc zund outfile=myref;
  put 'ran before the file';
run;
JOB
run export
status export 1
has export "step  a=19"
has export "NOTE: Step 1 (ZUND) ended with return code 0."
has export "ran before the store"
grep -q "^ERROR: Unable to open the QKCMP item store .* for writing: " "$dir/export.out" || fail export "no error for the store"
has export "NOTE: Step 2 (ZUND) ended with return code 1012."
has export "ran before the file"
has export "WARNING: ZUND failed to write to the provided file reference."
has export "NOTE: Step 3 (ZUND) ended with return code 1012."
got=$(timeout 60 "$qk" run --import "$dir/st.db" 2>&1)
[ "$got" = "step  a=19" ] || { echo "FAIL (export, qk run --import): $got"; fails=$((fails + 1)); }
got=$(timeout 60 "$qk" run "$dir/it\"s.txt" 2>&1)
[ "$got" = "step  a=19" ] || { echo "FAIL (export, qk run of the file): $got"; fails=$((fails + 1)); }
grep -qx "function sq ( x ) ;" "$dir/it\"s.txt" || { echo "FAIL (export): the library function's source is not in the file"; fails=$((fails + 1)); }
# Its last line ends as every other does.
[ -z "$(tail -c 1 "$dir/it\"s.txt")" ] || { echo "FAIL (export): the file's last line has no line feed"; fails=$((fails + 1)); }

exit $((fails > 0))
