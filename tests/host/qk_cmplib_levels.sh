#!/usr/bin/env bash
# qk job: CMPLIB= names of one to three levels and the storage mode
# (CMPMODEL) of a step's packages.  One level names a data set of WORK,
# three name a package of a data set (that package alone, of functions
# and of external C prototypes alike; one whose prototypes cannot be read
# is named, 166/684, a library whose prototype rows cannot all be read
# too, 673/496), four are refused (166/666) and the step fails; CMPMODEL=CATALOG stores a step's
# functions in the data set all the same (166/681) but searches no data set,
# so they are found under XML (and both), not under CATALOG; under XML a
# data set without packages yields a catalog's of its name; an INLIB=
# library that is neither a function library nor a prototype catalog is
# named (166/685), one of four levels refused (166/666); CONVERT of something that is no catalog package is
# refused (166/674); a stored subroutine called in a loop; a three-level
# MODEL= name is never looked up as a data set; a stored body that no
# longer parses is named (167/4006).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/levels.qk" <<'JOB'
proc zund outlib=work.funcs.pkg;
  function sq(x);
    return (x * x);
  endfunc;
  subroutine acc(x, t);
    outargs t;
    t = t + x;
  endsub;
run;
options cmplib=funcs;
proc zund;
  t = 0;
  do i = 1 to 4;
    call acc(sq(i), t);
  end;
  put 'one level ' t=;
run;
options cmplib=work.funcs.pkg;
proc zund;
  a = sq(3);
  put 'three levels ' a=;
run;
options cmplib=(work.funcs.pkg.sq);
proc zund;
  a = sq(3);
  put 'four levels ' a=;
run;
JOB
run levels
status levels 1
has levels "one level  t=30"
has levels "three levels  a=9"
has levels "ERROR: The function library name work.funcs.pkg.sq has more than three levels. [166/666]"
hasnot levels "four levels"
count levels "NOTE: Step 4 (ZUND) ended with return code 1012." 1

# Two packages of one data set defining one function: each three-level
# CMPLIB= name runs its own package's body and sees no function of the
# other package.
cat >"$dir/picks.qk" <<'JOB'
proc zund outlib=d.picks.one;
  function pick(x);
    return (x + 100);
  endfunc;
run;
proc zund outlib=d.picks.two;
  function pick(x);
    return (x + 200);
  endfunc;
  function only2(x);
    return (-x);
  endfunc;
run;
options cmplib=d.picks.one;
proc zund;
  a = pick(1);
  put 'one ' a=;
run;
options cmplib=d.picks.two;
proc zund;
  a = pick(1) + only2(1);
  put 'two ' a=;
run;
options cmplib=d.picks.one;
proc zund;
  a = only2(1);
  put 'one only2 ' a=;
run;
JOB
run picks
status picks 1
has picks "one  a=101"
has picks "two  a=200"
has picks "$dir/picks.qk:26:12: ERROR: Cannot find a library containing subroutine ONLY2."
hasnot picks "one only2"
# The same for prototype packages of external C functions: two of one data
# set define pf with different C bodies; each three-level name reads its
# own package alone (no warning of a name defined twice).
cat >"$dir/protos.qk" <<'JOB'
proc proto package=d.protos.one;
  double pf(double x);
  externc pf;
  double pf(double x) { return x + 100; }
  externcend;
run;
proc proto package=d.protos.two;
  double pf(double x);
  externc pf;
  double pf(double x) { return x + 200; }
  externcend;
run;
options cmplib=d.protos.two;
proc zund;
  y = pf(1); put 'two ' y=;
run;
options cmplib=d.protos.one;
proc zund;
  y = pf(1); put 'one ' y=;
run;
JOB
run protos
status protos 0
has protos "two  y=201"
has protos "one  y=101"
hasnot protos "WARNING"

# A prototype package whose rows cannot all be read (one damaged here):
# the reader names the package, the step names the library once (673/496);
# the rest of the library is read and the program runs.
sqlite3 "$dir/lib/qklibrary.sqlite" "UPDATE protos SET Value = '<L n=\"Function\"><S n=' WHERE _Key_ = 'ONE' AND Type = 'Function'"
cat >"$dir/protobad.qk" <<'JOB'
options cmplib=d.protos;
proc zund;
  y = pf(1); put 'protobad ' y=;
run;
JOB
run protobad
has protobad "ERROR: The prototype package ONE is damaged (a record value that is not well-formed) and is not used."
count protobad "ERROR: The prototype packages of the library D.protos could not all be read. [673/496]" 1
has protobad "protobad  y=201"

# A package whose prototypes cannot be read (one marked unreadable): the
# library is named (166/684) and the step fails.
sqlite3 "$dir/lib/qklibrary.sqlite" "UPDATE picks SET Value = replace(Value, '<N n=\"Flag1\">0</N>', '<N n=\"Flag1\">1</N>') WHERE Type = 'Prototype' AND _Key_ = 'F.ONE.PICK'"
cat >"$dir/unreadable.qk" <<'JOB'
options cmplib=d.picks.one;
proc zund;
  a = pick(1);
  put 'unreadable ' a=;
run;
JOB
run unreadable
status unreadable 1
has unreadable "ERROR: The package ONE is marked unreadable by this build."
has unreadable "ERROR: The function prototypes of the library D.picks could not be read. [166/684]"
hasnot unreadable "unreadable  a="

cat >"$dir/mode.qk" <<'JOB'
options cmpmodel=catalog;
proc zund outlib=d.funcs.pkg;
  function cube(x);
    return (x * x * x);
  endfunc;
run;
options cmplib=d.funcs;
proc zund;
  a = cube(2);
  put 'catalog ' a=;
run;
options cmpmodel=xml;
proc zund;
  a = cube(2);
  put 'xml ' a=;
run;
options cmpmodel=both;
proc zund;
  a = cube(3);
  put 'both ' a=;
run;
JOB
run mode
status mode 1
has mode "WARNING: CMPMODEL=CATALOG: functions are stored in the package data set all the same. [166/681]"
count mode "NOTE: Step 1 (ZUND) ended with return code 0." 1
has mode "$dir/mode.qk:9:11: ERROR: Cannot find a library containing subroutine CUBE."
hasnot mode "catalog  a="
has mode "xml  a=8"
has mode "both  a=27"
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT _Key_ FROM funcs WHERE Type = 'Prototype' AND Sequence < 1")
[ "$got" = "F.PKG.CUBE" ] || { echo "FAIL (mode): the stored prototype rows are '$got'"; fails=$((fails + 1)); }

# Under CMPMODEL=XML a data set that holds no package (a stored program
# here) still yields the catalog packages of the same name; one that holds
# packages does not (d.funcs above).
printf 'function tri(x);\n  return (3 * x);\nendsub;\n' >"$dir/tri.qk"
printf 'y = 1;\n' >"$dir/prog.qk"
for s in "--outcat d.mixed.pkg $dir/tri.qk" "--outlib d.mixed --program model $dir/prog.qk"; do
  # shellcheck disable=SC2086
  timeout 60 "$qk" store --library d="$dir/lib" $s >/dev/null 2>&1 || { echo "FAIL (mixed): store $s"; fails=$((fails + 1)); }
done
cat >"$dir/mixed.qk" <<'JOB'
options cmpmodel=xml cmplib=d.mixed;
proc zund;
  a = tri(2);
  put 'mixed ' a=;
run;
JOB
run mixed
status mixed 0
has mixed "mixed  a=6"

cat >"$dir/requests.qk" <<'JOB'
proc zund inlib=d.nosuch;
  a = 1;
  put 'inlib ' a=;
run;
proc zund;
  convert outlib=d.conv.pkg package=d.funcs.pkg;
  a = 2;
run;
proc zund;
  convert outlib=d.conv.pkg package=d.nocat.pkg.cube;
  a = 3;
run;
proc zund model=d.funcs.pkg;
run;
proc zund inlib=(d.nosuch d.funcs.pkg.sq);
  a = 4;
  put 'inlib four ' a=;
run;
JOB
run requests
status requests 1
has requests "WARNING: The library d.nosuch is neither a function library nor a prototype catalog; it is not used. [166/685]"
has requests "inlib  a=1"
has requests "ERROR: The CONVERT source d.funcs.pkg is not a catalog package (LIBRARY.CATALOG.PACKAGE with its FUNDCL entry). [166/674]"
has requests "ERROR: The CONVERT source d.nocat.pkg is not a catalog package (LIBRARY.CATALOG.PACKAGE with its FUNDCL entry). [166/674]"
count requests "NOTE: Step 2 (ZUND) ended with return code 1012." 1
# d.funcs is a package data set: as a three-level MODEL= name it is the
# catalog entry FUNCS.PKG, which does not exist.
has requests "ERROR: The stored program funcs.pkg (type MODEL) could not be loaded. [166/57]"
hasnot requests "is not a stored program data set"
# An INLIB= name of four levels is refused as CMPLIB= refuses it.
has requests "ERROR: The function library name d.funcs.pkg.sq has more than three levels. [166/666]"
hasnot requests "inlib four"
count requests "NOTE: Step 5 (ZUND) ended with return code 1012." 1
[ -z "$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT name FROM sqlite_master WHERE name = 'conv'")" ] ||
  { echo "FAIL (requests): CONVERT wrote a data set"; fails=$((fails + 1)); }

# A data-set function whose stored body no longer parses: the parser's
# error, then the function named as not loaded (167/4006), as for a
# catalog package's body; the step fails.
cat >"$dir/badbody.qk" <<'JOB'
proc zund outlib=d.bad.pkg;
  function cube(x);
    return (x * x * x);
  endfunc;
run;
JOB
run badbody
sqlite3 "$dir/lib/qklibrary.sqlite" "UPDATE bad SET Value = replace(Value, 'x * x', 'x * * x') WHERE _Key_ = 'F.PKG.CUBE' AND Type = 'Statement Source'"
[ "$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM bad WHERE Value LIKE '%x * * x%'")" = 1 ] ||
  { echo "FAIL (badbody): the body row was not damaged"; fails=$((fails + 1)); }
printf 'options cmplib=d.bad;\nproc zund;\n  a = cube(2);\n  put %s a=;\nrun;\n' "'bad body '" >"$dir/badcall.qk"
run badcall
status badcall 1
has badcall "ERROR: The subroutine cube could not be loaded from its package. [167/4006]"
hasnot badcall "bad body"
count badcall "NOTE: Step 1 (ZUND) ended with return code 1012." 1

# A data-set function whose Symbol row is damaged (cut short; or well
# formed but naming another symbol): the body is refused with the row's
# data set and key (166/326) and the function named (167/4006), and never
# runs, in a job as under qk run.
for damage in cut renamed; do
  printf 'proc zund outlib=d.sym%s.pkg;\n  function cube(x);\n    length t $ 20;\n    t = %s;\n    return (x * x * x);\n  endfunc;\nrun;\n' \
    "$damage" "'hello'" >"$dir/sym$damage.qk"
  run "sym$damage"
  status "sym$damage" 0
  case $damage in
  cut) change="substr(Value, 1, 60)" ;;
  renamed) change="replace(Value, '[CDATA[t]]', '[CDATA[u]]')" ;;
  esac
  sqlite3 "$dir/lib/qklibrary.sqlite" "UPDATE sym$damage SET Value = $change WHERE _Key_ = 'F.PKG.CUBE' AND Type = 'Symbol' AND Name = 't'"
  [ "$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM sym$damage WHERE Type = 'Symbol' AND Name = 't' AND Value LIKE '%[CDATA[t]]%</L>'")" = 0 ] ||
    { echo "FAIL (sym$damage): the Symbol row was not damaged"; fails=$((fails + 1)); }
  printf 'options cmplib=d.sym%s;\nproc zund;\n  a = cube(2);\n  put %s a=;\nrun;\n' "$damage" "'ran '" >"$dir/call$damage.qk"
  run "call$damage"
  status "call$damage" 1
  has "call$damage" "ERROR: D.sym$damage: a symbol record of the key F.PKG.CUBE could not be used. [166/326]"
  has "call$damage" "ERROR: The subroutine cube could not be loaded from its package. [167/4006]"
  hasnot "call$damage" "ran "
  printf 'a = cube(2);\nput %s a=;\n' "'ran '" >"$dir/run$damage.qk"
  timeout 60 "$qk" run --library d="$dir/lib" --cmplib "d.sym$damage" "$dir/run$damage.qk" >"$dir/run$damage.out" 2>&1
  echo $? >"$dir/run$damage.rc"
  status "run$damage" 1
  has "run$damage" "ERROR: Unable to read Symbol record from D.sym$damage.F.PKG.CUBE."
  hasnot "run$damage" "ran "
done

exit $((fails > 0))
