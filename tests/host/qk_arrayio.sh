#!/usr/bin/env bash
# qk job with the compiler module's own statements and functions: arrays and
# matrices written with WRITE_ARRAY and APPEND_ARRAY and read back with
# DATA= in later steps (values and observation counts checked, in the log
# and as sqlite3 sees the tables), the messages of bad calls, COPYFUNC,
# CONVERT and CMPINDEX requests, and INLIB= lists and ranges.  Each case
# checks the lines it is about, the step return codes and the exit status.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
mkdir "$dir/in"
jobopts=(--library e="$dir/in")
db="$dir/lib/qklibrary.sqlite"

sql() {
  local got
  got=$(sqlite3 "$db" "$2" 2>&1)
  [ "$got" = "$3" ] || { echo "FAIL ($1): $2 gave \"$got\", expected \"$3\""; fails=$((fails + 1)); }
}

# A 4 x 3 matrix written with two names (the third made up), an array of
# variables appended to a data set twice, a packed symmetric matrix whole,
# a one-dimensional array as rows of one column, and the made-up names of a
# 30-character array name; later steps read them back with DATA=, one with
# a retained sum.
cat >"$dir/write.qk" <<'JOB'
proc zund;
  array m[4,3] / nosymbols;
  do i = 1 to 4;
    do j = 1 to 3;
      m[i, j] = 10 * i + j;
    end;
  end;
  rc1 = write_array('d.mat', m, 'x', 'y');
  array a[2,3] (1 2 3 4 5 6);
  rc2 = write_array('d.app', a);
  rc3 = append_array('d.app', a);
  array s[3,3] / symmetric (11 21 22 31 32 33);
  rc4 = write_array('d.sym', s);
  array v[5] (1.5 2.5 3.5 4.5 5.5);
  rc5 = write_array('vec', v);
  array abcdefghijklmnopqrstuvwxyz1234[1,2] (7 8);
  rc6 = write_array('d.long', abcdefghijklmnopqrstuvwxyz1234);
  put rc1= rc2= rc3= rc4= rc5= rc6=;
run;
proc zund data=d.mat;
  retain total 0;
  total = total + x;
  put 'mat ' x= y= m3= total=;
run;
proc zund data=d.app;
  put 'app ' a1= a2= a3=;
run;
proc zund data=d.sym;
  put 'sym ' s1= s2= s3=;
run;
proc zund data=vec;
  put 'vec ' v1=;
run;
JOB
run write
status write 0
has write "rc1=0 rc2=0 rc3=0 rc4=0 rc5=0 rc6=0"
for line in "mat  x=11 y=12 m3=13 total=11" "mat  x=21 y=22 m3=23 total=32" "mat  x=31 y=32 m3=33 total=63" \
  "mat  x=41 y=42 m3=43 total=104"; do
  count write "$line" 1
done
count write "app  a1=1 a2=2 a3=3" 2
count write "app  a1=4 a2=5 a3=6" 2
# Row 2 column 0 and row 0 column 2 are the same packed element.
has write "sym  s1=11 s2=21 s3=31"
has write "sym  s1=21 s2=22 s3=32"
has write "sym  s1=31 s2=32 s3=33"
[ "$(grep -c '^vec ' "$dir/write.out")" = 5 ] || fail write "WORK.VEC does not read back as 5 observations"
has write "vec  v1=5.5"
count write "NOTE: Step 5 (ZUND) ended with return code 0." 1
sql write "SELECT count(*), sum(x), sum(y), sum(m3) FROM mat" "4|104.0|108.0|112.0"
sql write "SELECT count(*) FROM app" "4"
sql write "SELECT group_concat(name, ' ') FROM pragma_table_info('long')" \
  "abcdefghijklmnopqrstuvwxyz1 abcdefghijklmnopqrstuvwxyz2"

# Bad calls.  Parse time: a column-name literal with a blank, a numeric
# column-name argument.  Run time: a column-name variable holding a blank,
# a library name of 9 characters, two columns of one name (the open fails
# and the data set of that name is as it was).
cat >"$dir/bad.qk" <<'JOB'
proc zund;
  array v[2] (1 2);
  rc = write_array('d.x', v, 'a b');
run;
proc zund;
  array v[2] (1 2);
  rc = append_array('d.x', v, 5);
run;
proc zund;
  array v[2] (1 2);
  length c $ 8;
  c = 'a b';
  rc1 = write_array('d.colvar', v, c);
  rc2 = write_array('toolonglb.x', v);
  array w[1,2] (1 2);
  rc3 = write_array('d.mat', w, 'q', 'q');
  put rc1= rc2= rc3=;
run;
JOB
run bad
status bad 1
has bad 'ERROR: Invalid column name "a b" in function WRITE_ARRAY.'
has bad "$dir/bad.qk:7:20: ERROR: Argument number 3 to the subroutine APPEND_ARRAY must be a character variable."
has bad "NOTE: Step 1 (ZUND) ended with return code 1012."
has bad "NOTE: Step 2 (ZUND) ended with return code 1012."
grep -q "\[166/620\]" "$dir/bad.out" || fail bad "no [166/620] for a library of 9 characters"
grep -q "\[166/622\]" "$dir/bad.out" || fail bad "no [166/622] for a data set that cannot be made"
has bad "rc1=1 rc2=1 rc3=1"
has bad "ERROR: Execution Errors for OBS 1:"
sql bad "SELECT count(*) FROM sqlite_master WHERE name IN ('colvar', 'x')" "0"
sql bad "SELECT count(*), sum(x) FROM mat" "4|104.0"

# An execution error in observation 2 of 3: its errors are listed, the
# third observation still writes its data set.  (The input lives in a
# library of its own: a library being read is not written at the same time.)
sqlite3 "$dir/in/qklibrary.sqlite" "CREATE TABLE three (ds CHAR(8), col CHAR(8), v DOUBLE);
  INSERT INTO three VALUES ('d.w1', 'x', 1), ('d.w2', 'a b', 2), ('d.w3', 'z', 3);"
cat >"$dir/obs.qk" <<'JOB'
proc zund data=e.three;
  length ds col $ 8;
  array r[1] / nosymbols;
  r[1] = v;
  rc = write_array(ds, r, col);
  put v= rc=;
run;
JOB
run obs
status obs 2
has obs "v=1 rc=0"
has obs "v=2 rc=1"
has obs "v=3 rc=0"
has obs "ERROR: Execution Errors for OBS 2:"
hasnot obs "Execution Errors for OBS 1:"
hasnot obs "Execution Errors for OBS 3:"
sql obs "SELECT (SELECT x FROM w1), (SELECT z FROM w3), (SELECT count(*) FROM sqlite_master WHERE name = 'w2')" \
  "1.0|3.0|0"

# COPYFUNC of one function and of a whole package (the second statement of
# a step is warned about, the first carried out); the copies are called
# through CMPLIB= in a later step.  CONVERT (of no catalog package) and
# CMPINDEX are recorded, once per step, and end the step; their names are checked when they are read.
cat >"$dir/copy.qk" <<'JOB'
proc zund outlib=d.src.p;
  function twice(a);
    return (2 * a);
  endfunc;
  function thrice(a);
    return (3 * a);
  endfunc;
run;
proc zund;
  copyfunc outfunction=d.dst.q.twice function=d.src.p.twice;
  copyfunc outpackage=d.dst.r package=d.src.p;
run;
proc zund;
  copyfunc outpackage=d.dst2.r package=d.src.p;
run;
options cmplib=(d.dst d.dst2);
proc zund;
  a = twice(4);
  b = thrice(4);
  put a= b=;
run;
proc zund;
  copyfunc outpackage=d.dst.r package=d.src;
run;
proc zund;
  copyfunc outfunction=d.dst.q function=d.src.p.twice;
run;
proc zund;
  copyfunc outfunction=d.dst.q.other function=d.src.p.twice;
run;
proc zund;
  convert outlib=d.cat.pkg package=d.cat;
run;
proc zund;
  convert outlib=d.cat package=d.cat.pkg;
run;
proc zund;
  convert outlib=d.out.pkg package=d.cat.pkg.f;
  convert outlib=d.out.pkg package=d.cat.pkg;
run;
proc zund;
  cmpindex file=d.idx libs=(d work) dstype=model cmpmodel=xml;
  cmpindex file=d.idx2;
run;
JOB
run copy
status copy 1
count copy "WARNING: Only one COPYFUNCTION statement supported per proc run. Ignoring all subsequent COPYFUNCTION statements." 1
has copy "NOTE: COPYFUNC copied the function twice from d.src.p.twice to d.dst.q.twice."
has copy "NOTE: Step 2 (ZUND) ended with return code 0."
has copy "NOTE: Step 3 (ZUND) ended with return code 0."
has copy "a=8 b=12"
sql copy "SELECT group_concat(_Key_, ' ') FROM (SELECT DISTINCT _Key_ FROM dst ORDER BY 1)" "F.Q.TWICE Q"
has copy "ERROR: The PACKAGE option of the COPYFUNCTION statement must be a 3 part name: libname.dataset.package."
has copy "ERROR: The OUTFUNCTION option of the COPYFUNCTION statement must be a 4 part name: libname.dataset.package.funcname"
has copy "ERROR: COPYFUNC copies a function under its own name: d.dst.q.other names another."
has copy "ERROR: The PACKAGE option of the CONVERT statement must be at least a 3 part name: libname.dataset.package or libname.dataset.package.function."
has copy "ERROR: The OUTLIB option of the CONVERT statement must be a 3 part name: libname.dataset.package."
grep -q "\[166/352\]" "$dir/copy.out" || fail copy "no [166/352] for a second CONVERT"
grep -q "\[166/353\]" "$dir/copy.out" || fail copy "no [166/353] for a second CMPINDEX"
has copy "ERROR: The CONVERT source d.cat.pkg is not a catalog package (LIBRARY.CATALOG.PACKAGE with its FUNDCL entry). [166/674]"
# The index of data sets of type MODEL: none of d and WORK has that type.
sql copy "SELECT count(*) FROM idx" "0"
for n in 5 6 7 8 9 10; do has copy "NOTE: Step $n (ZUND) ended with return code 1012."; done
has copy "NOTE: Step 11 (ZUND) ended with return code 0."

# INLIB= lists and numbered ranges: the libraries that exist are read as
# CMPLIB= libraries are; a range holds at most 256 members.
cat >"$dir/inlib.qk" <<'JOB'
proc zund outlib=d.x08.p;
  function f8(a);
    return (a + 8);
  endfunc;
run;
proc zund outlib=d.x10.p;
  function f10(a);
    return (a + 10);
  endfunc;
run;
proc zund inlib=(d.x08-d.x10);
  a = f8(1) + f10(1);
  put a=;
run;
proc zund inlib=(x1-x256);
  put 'ran256';
run;
proc zund inlib=(x1-x257);
  put 'ran257';
run;
proc zund inlib=(x1-y3);
  put 'ranxy';
run;
proc zund inlib=(x5-x3);
  put 'ran53';
run;
proc zund inlib=(x-x3);
  put 'rannodigit';
run;
JOB
run inlib
status inlib 1
has inlib "a=20"
has inlib "ran256"
hasnot inlib "ran257"
hasnot inlib "ranxy"
hasnot inlib "ran53"
hasnot inlib "rannodigit"
for m in 125 123 124 126; do grep -q "\[166/$m\]" "$dir/inlib.out" || fail inlib "no [166/$m]"; done
for n in 1 2 3 4; do has inlib "NOTE: Step $n (ZUND) ended with return code 0."; done
for n in 5 6 7 8; do has inlib "NOTE: Step $n (ZUND) ended with return code 1012."; done

exit $((fails > 0))
